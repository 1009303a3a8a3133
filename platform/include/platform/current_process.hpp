// The running program: its executable and its command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// The absolute path of the running executable (links resolved).
Result<std::filesystem::path> current_executable();

// The program's command line as it was started, the program path first.
std::vector<std::string> current_arguments();

}  // namespace platform
