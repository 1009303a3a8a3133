#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/pty.hpp"

namespace platform {

namespace {

void close_quietly(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

// Closes every descriptor from `first` to `last` (inclusive); only
// async-signal-safe calls, for the child between fork and exec.
void close_descriptor_range(unsigned first, unsigned last) noexcept {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  struct rlimit lim {};
  unsigned top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < top) {
    top = static_cast<unsigned>(lim.rlim_cur);
  }
  if (last >= top) last = top - 1;
  for (unsigned fd = first; fd <= last; ++fd) ::close(static_cast<int>(fd));
}

// The child side, between fork and exec. Never returns.
[[noreturn]] void exec_child(int slave, int err_pipe, const char* program, char* const* argv, char* const* envp,
                             const char* cwd) noexcept {
  // Handlers and the mask of the parent (which may block or ignore signals
  // for its own threads) must not reach the program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int err = 0;
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) err = errno;
  if (err == 0 && cwd != nullptr && ::chdir(cwd) != 0) err = errno;

  // Keep the error pipe and the slave clear of 0 to 2 before filling those.
  if (err == 0 && err_pipe < 3) {
    int moved = ::fcntl(err_pipe, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) err = errno; else err_pipe = moved;
  }
  if (err == 0 && slave < 3) {
    int moved = ::fcntl(slave, F_DUPFD, 3);
    if (moved < 0) err = errno; else slave = moved;
  }
  if (err == 0) {
    for (int target = 0; target < 3; ++target) {
      if (::dup2(slave, target) < 0) {
        err = errno;
        break;
      }
    }
  }
  if (err == 0) {
    // Only 0 to 2 stay open (the error pipe closes itself at exec).
    unsigned ep = static_cast<unsigned>(err_pipe);
    close_descriptor_range(3, ep - 1);
    close_descriptor_range(ep + 1, UINT_MAX);
    ::execve(program, argv, envp);
    err = errno;
  }
  ssize_t ignored = ::write(err_pipe, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

PtyFd::~PtyFd() { close_quietly(fd_); }

PtyFd& PtyFd::operator=(PtyFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void PtyFd::reset(int fd) noexcept {
  close_quietly(fd_);
  fd_ = fd;
}

Result<PtyFd> PtyFd::duplicate() const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return PtyFd(fd);
}

int exit_status_from_wait(int wait_status) noexcept {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

Result<PtyChild> PtyChild::spawn(const PtySpawnOptions& options) {
  // Everything the child needs is built before fork: after it, the child may
  // only make async-signal-safe calls.
  std::vector<char*> argv;
  if (options.argv.empty()) {
    argv.push_back(const_cast<char*>(options.program.c_str()));
  } else {
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  PtyFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) return os_error(errno);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return os_error(errno);
  char name[128];
  if (int rc = ::ptsname_r(master.get(), name, sizeof name); rc != 0) return os_error(rc);
  PtyFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) return os_error(errno);
  if (options.mode != nullptr && ::tcsetattr(slave.get(), TCSANOW, options.mode) != 0) return os_error(errno);
  struct winsize ws {};
  ws.ws_row = options.size.rows;
  ws.ws_col = options.size.cols;
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return os_error(errno);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return os_error(errno);
  PtyFd err_read(pipe_fds[0]);
  PtyFd err_write(pipe_fds[1]);

  pid_t pid = ::fork();
  if (pid < 0) return os_error(errno);
  if (pid == 0) {
    exec_child(slave.get(), err_write.get(), options.program.c_str(), argv.data(), envp.data(),
               options.working_directory.empty() ? nullptr : options.working_directory.c_str());
  }

  slave.reset();
  err_write.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(err_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n != 0) {
    // The exec failed (or the pipe broke): the child has ended or is about to.
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return os_error(n == static_cast<ssize_t>(sizeof child_errno) ? child_errno : EIO);
  }
  return PtyChild(std::move(master), pid);
}

Status PtyChild::resize(TerminalSize size) {
  struct winsize ws {};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return os_error(errno);
  return Status::success();
}

Result<std::optional<int>> PtyChild::try_wait() {
  if (status_) return std::optional<int>(*status_);
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return os_error(errno);
  if (r == 0) return std::optional<int>();
  status_ = exit_status_from_wait(st);
  return std::optional<int>(*status_);
}

}  // namespace platform
