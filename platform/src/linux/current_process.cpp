/*
 * Reads the running process's executable path, id and arguments, the path and arguments through
 * /proc/self. A failed path lookup is returned as an error, whereas a command line that cannot be
 * opened gives an empty list.
 */
#include "platform/current_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("cannot determine the executable: " + ec.message(), ec.value());
  if (!path.is_absolute()) return Error("cannot determine the executable: not an absolute path", EINVAL);
  return path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> current_arguments() {
  std::vector<std::string> args;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; other errors end the loop and keep what was read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // Arguments end in NUL, so "a\0\0b\0" gives "a", "" and "b"; a last one without NUL runs to
    // the end.
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace platform
