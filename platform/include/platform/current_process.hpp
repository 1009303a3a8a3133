// The running program: its executable and its command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// The absolute path of the running executable (links resolved).
Result<std::filesystem::path> current_executable();

// The program's command line as it was started, the program path first.
// (Windows: split by the system's rules, each argument as UTF-8; see
// win32_text.hpp for text that is not well-formed UTF-16.)
std::vector<std::string> current_arguments();

// This process's id.
std::uint32_t current_process_id();

}  // namespace platform
