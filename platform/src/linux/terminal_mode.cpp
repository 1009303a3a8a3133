/*
 * Reads a terminal's size and termios settings, derives raw settings from a saved copy without
 * touching the terminal, and writes settings back, so a caller can restore what it read; a failed
 * system call comes back as an Error carrying errno.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/terminal.hpp"

namespace platform {

Error os_error(int err) { return Error(std::system_category().message(err), err); }

Result<TerminalSize> terminal_size(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return os_error(errno);
  return TerminalSize{ws.ws_row, ws.ws_col};
}

Result<struct termios> read_terminal_mode(int fd) {
  struct termios mode {};
  if (::tcgetattr(fd, &mode) != 0) return os_error(errno);
  return mode;
}

Status write_terminal_mode(int fd, const struct termios& mode) {
  int rc;
  do {
    rc = ::tcsetattr(fd, TCSANOW, &mode);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return os_error(errno);
  return Status::success();
}

struct termios raw_mode(const struct termios& saved) noexcept {
  struct termios mode = saved;
  ::cfmakeraw(&mode);
  // A blocking read returns as soon as one byte is there and has no time limit.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace platform
