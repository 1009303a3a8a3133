// A program running on a pseudo-terminal: the pair is opened, the child gets
// the slave as its controlling terminal and as descriptors 0 to 2 (nothing
// else), default signal handling and an empty signal mask, and the parent
// keeps the master. Size changes go to the master out of band (TIOCSWINSZ).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/terminal.hpp"

struct termios;

namespace platform {

// Owner of one file descriptor; closes it on destruction. Move-only.
class PtyFd {
 public:
  PtyFd() = default;
  explicit PtyFd(int fd) noexcept : fd_(fd) {}
  ~PtyFd();
  PtyFd(PtyFd&& other) noexcept : fd_(other.release()) {}
  PtyFd& operator=(PtyFd&& other) noexcept;
  PtyFd(const PtyFd&) = delete;
  PtyFd& operator=(const PtyFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

  // A second descriptor for the same open file (close-on-exec).
  Result<PtyFd> duplicate() const;

 private:
  int fd_ = -1;
};

struct PtySpawnOptions {
  std::string program;                // run exactly this file (no PATH search)
  std::vector<std::string> argv;      // argv[0] first; byte-exact
  std::vector<std::string> env;       // "NAME=value" entries, the child's whole environment
  std::string working_directory;      // empty: the parent's current directory
  TerminalSize size;                  // the terminal size the child starts with
  const struct termios* mode = nullptr;  // initial settings of the slave; kernel defaults when null
};

// How a finished child ended, as a shell reports it: the exit code, or
// 128 + the signal number when a signal ended it.
int exit_status_from_wait(int wait_status) noexcept;

// A child process on the slave side of a pseudo-terminal. Owns the master
// and the process id. Destroying it closes the master; the child is hung up
// by the kernel once no master descriptor is left. A child that was never
// reaped stays a zombie until the parent ends; the owner decides whether to
// wait.
class PtyChild {
 public:
  // Opens the pair and starts the program. Fails, leaving nothing behind,
  // when the pair cannot be opened, the fork fails or the program cannot be
  // executed (the exec error of the child is reported here).
  static Result<PtyChild> spawn(const PtySpawnOptions& options);

  PtyChild(PtyChild&&) noexcept = default;
  PtyChild& operator=(PtyChild&&) noexcept = default;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild() = default;

  pid_t pid() const noexcept { return pid_; }
  int master() const noexcept { return master_.get(); }
  Result<PtyFd> duplicate_master() const { return master_.duplicate(); }

  // Sets the terminal size seen by the child (it receives SIGWINCH).
  Status resize(TerminalSize size);

  // Asks without blocking whether the child has ended: nullopt while it
  // runs, else its exit status (see exit_status_from_wait). Once reaped, the
  // same status is returned again.
  Result<std::optional<int>> try_wait();

 private:
  PtyChild(PtyFd master, pid_t pid) : master_(std::move(master)), pid_(pid) {}

  PtyFd master_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace platform
