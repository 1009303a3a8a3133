/*
 * Fills a buffer with random bytes from the kernel, using getrandom and falling back to
 * /dev/urandom where that call does not exist. On an error the buffer may be partly filled, so
 * callers must check the status before using it.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/random.hpp"
#include "platform/terminal.hpp"

namespace platform {

namespace {

Status read_urandom(std::span<std::uint8_t> out) {
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can overwrite it; an unexpected end of file has none and
      // becomes EIO.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return os_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return Status::success();
}

}  // namespace

Status secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS) return read_urandom(out.subspan(done));
      return os_error(errno);
    }
    // A call may deliver fewer bytes than asked, so the loop continues behind them.
    done += static_cast<std::size_t>(n);
  }
  return Status::success();
}

}  // namespace platform
