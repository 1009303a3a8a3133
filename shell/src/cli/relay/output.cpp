/*
 * Writes text through the operating system's own calls, without stdio buffering, repeating partial
 * writes until all is out or one fails.
 */
#include "output.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>

namespace relay {

#ifdef _WIN32
bool write_all(int fd, std::string_view text) noexcept {
  HANDLE out = GetStdHandle(fd == kStderrFd ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD n = 0;
    // The cap of 1 MiB per call keeps the length within a DWORD.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    if (!WriteFile(out, text.data(), chunk, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}
#else
bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, as retrying without progress could loop forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
#endif

void write_stderr(std::string_view text) noexcept { (void)write_all(kStderrFd, text); }

}  // namespace relay
