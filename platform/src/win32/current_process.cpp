/*
 * Answers questions about the running process: the path of its executable, its id and its
 * arguments as UTF-8.
 */
#include "platform/current_process.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32_text.hpp"

namespace platform {

Result<std::filesystem::path> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return win32::last_os_error();
    // The count leaves out the null, so a full buffer means truncation: with 260 characters a path
    // of 259 fits, and a longer one returns 260 and retries with 520.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

std::vector<std::string> current_arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(win32::to_utf8(argv[i]));
  // The array and its strings are one allocation, freed once after copying.
  LocalFree(argv);
  return args;
}

}  // namespace platform
