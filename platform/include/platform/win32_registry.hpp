// Reading string values from the Windows registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::win32 {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RegistryString {
  std::string name;
  std::string value;
};

// Every string value under the key, in the registry's order: plain strings
// as stored, expandable strings expanded against this process's environment.
// Values of other types are skipped. A key that does not exist has none.
Result<std::vector<RegistryString>> read_string_values(RegistryRoot root, std::string_view subkey);

}  // namespace platform::win32
