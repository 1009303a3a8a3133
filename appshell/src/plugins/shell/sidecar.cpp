// Side programs: start, read their output as line events, write their
// standard input, kill their process group.
//
// One reader thread per child polls the stdout and stderr pipes and the
// child's pidfd. When the child has ended, what it left in the pipes is
// drained without blocking (a grandchild that keeps the pipes open cannot
// hold the Terminated event back), then its status is read without reaping
// it (WNOWAIT). The child is reaped by kill() only, so its pid and process
// group id stay ours for as long as the Child exists.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "../common/files.hpp"
#include "../common/spawn.hpp"
#include "appshell/plugins/shell.hpp"

namespace appshell::plugins::shell {

namespace {
constexpr std::size_t kMaxPiece = 64 * 1024;
}

namespace detail {

struct EventQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<CommandEvent> events;
  bool closed = false;     // no more events will come
  bool abandoned = false;  // nobody will read them

  void push(CommandEvent e) {
    std::lock_guard lock(mutex);
    if (abandoned) return;
    events.push_back(std::move(e));
    cv.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    cv.notify_all();
  }
};

struct ChildState {
  pid_t pid = 0;
  int pidfd = -1;
  std::mutex stdin_mutex;
  int stdin_fd = -1;
  std::mutex kill_mutex;
  bool killed = false;
  std::thread reader;

  ~ChildState() {
    if (reader.joinable()) reader.join();
    if (stdin_fd >= 0) ::close(stdin_fd);
    if (pidfd >= 0) ::close(pidfd);
  }
};

}  // namespace detail

namespace {

// Cuts a byte stream into line events. A line longer than kMaxPiece comes in
// pieces of kMaxPiece bytes and a last piece of the rest, however the pipe
// happened to hand the bytes over.
class Lines {
 public:
  Lines(CommandEvent::Kind kind, detail::EventQueue& queue) : kind_(kind), queue_(queue) {}

  void feed(const char* data, std::size_t n) {
    buffer_.append(data, n);
    std::size_t start = 0;
    for (;;) {
      auto nl = buffer_.find('\n', start);
      if (nl == std::string::npos) break;
      for (; nl - start > kMaxPiece; start += kMaxPiece) emit(buffer_.substr(start, kMaxPiece));
      emit(buffer_.substr(start, nl - start));
      start = nl + 1;
    }
    // Without a newline yet, only bytes that cannot end up in the last piece
    // go out now.
    for (; buffer_.size() - start > kMaxPiece; start += kMaxPiece) emit(buffer_.substr(start, kMaxPiece));
    buffer_.erase(0, start);
  }

  void finish() {
    if (!buffer_.empty()) emit(std::move(buffer_));
    buffer_.clear();
  }

 private:
  void emit(std::string line) {
    CommandEvent e;
    e.kind = kind_;
    e.data = std::move(line);
    queue_.push(std::move(e));
  }

  CommandEvent::Kind kind_;
  detail::EventQueue& queue_;
  std::string buffer_;
};

struct Stream {
  int fd = -1;
  Lines lines;
  const char* name;

  // Reads once; false when the stream is done (end of file or an error).
  bool read_once(detail::EventQueue& queue) {
    char buf[16384];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      lines.feed(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n < 0) {
      CommandEvent e;
      e.kind = CommandEvent::Kind::Error;
      e.data = std::string("reading ") + name + " failed: " + std::strerror(errno);
      queue.push(std::move(e));
    }
    close();
    return false;
  }

  void drain(detail::EventQueue& queue) {
    if (fd < 0) return;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        lines.feed(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        CommandEvent e;
        e.kind = CommandEvent::Kind::Error;
        e.data = std::string("reading ") + name + " failed: " + std::strerror(errno);
        queue.push(std::move(e));
      }
      break;
    }
    close();
  }

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    lines.finish();
  }
};

void read_child(pid_t pid, int pidfd, int out_fd, int err_fd, std::shared_ptr<detail::EventQueue> queue) {
  Stream out{out_fd, Lines(CommandEvent::Kind::Stdout, *queue), "stdout"};
  Stream err{err_fd, Lines(CommandEvent::Kind::Stderr, *queue), "stderr"};
  bool exited = false;
  while (!exited) {
    pollfd fds[3];
    Stream* streams[3] = {nullptr, nullptr, nullptr};
    nfds_t n = 0;
    for (Stream* s : {&out, &err}) {
      if (s->fd < 0) continue;
      streams[n] = s;
      fds[n++] = pollfd{s->fd, POLLIN, 0};
    }
    fds[n++] = pollfd{pidfd, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i + 1 < n; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) streams[i]->read_once(*queue);
    }
    if (fds[n - 1].revents & (POLLIN | POLLHUP | POLLERR)) exited = true;
  }
  // What the program wrote before it ended is in the pipes now.
  out.drain(*queue);
  err.drain(*queue);

  CommandEvent done;
  done.kind = CommandEvent::Kind::Terminated;
  siginfo_t info{};
  int rc;
  do rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    if (info.si_code == CLD_EXITED) done.code = info.si_status;
    else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) done.signal = info.si_status;
  }
  queue->push(std::move(done));
  queue->close();
}

bool valid_program_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  Status open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return plugins::detail::sys_error("cannot create a pipe", errno);
    read = fds[0];
    write = fds[1];
    return {};
  }
  int take_read() { return std::exchange(read, -1); }
  int take_write() { return std::exchange(write, -1); }
};

}  // namespace

// ------------------------------------------------------------------ Receiver

Receiver::Receiver(std::shared_ptr<detail::EventQueue> queue) : queue_(std::move(queue)) {}

Receiver::~Receiver() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->abandoned = true;
  queue_->events.clear();
}

std::optional<CommandEvent> Receiver::recv() {
  if (!queue_) return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  queue_->cv.wait(lock, [&] { return !queue_->events.empty() || queue_->closed; });
  if (queue_->events.empty()) return std::nullopt;
  CommandEvent e = std::move(queue_->events.front());
  queue_->events.pop_front();
  return e;
}

std::optional<CommandEvent> Receiver::recv_for(std::chrono::milliseconds timeout) {
  if (!queue_) return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  queue_->cv.wait_for(lock, timeout, [&] { return !queue_->events.empty() || queue_->closed; });
  if (queue_->events.empty()) return std::nullopt;
  CommandEvent e = std::move(queue_->events.front());
  queue_->events.pop_front();
  return e;
}

bool Receiver::closed() const {
  if (!queue_) return true;
  std::lock_guard lock(queue_->mutex);
  return queue_->closed && queue_->events.empty();
}

// ------------------------------------------------------------------ Child

Child::Child(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (state_) (void)kill();
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (state_) (void)kill();
}

pid_t Child::pid() const { return state_ ? state_->pid : 0; }

Status Child::write(std::string_view bytes) {
  if (!state_) return Error("no child");
  std::lock_guard lock(state_->stdin_mutex);
  if (state_->stdin_fd < 0) return Error("the program's standard input is closed");
  // A program that closed its input must not end us with SIGPIPE: block the
  // signal for this thread and take back one that the write raised.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  Status result;
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->stdin_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (err == EPIPE && !was_pending) {
        timespec zero{};
        (void)sigtimedwait(&pipe_set, nullptr, &zero);
      }
      result = plugins::detail::sys_error("cannot write to the program", err);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

void Child::close_stdin() {
  if (!state_) return;
  std::lock_guard lock(state_->stdin_mutex);
  if (state_->stdin_fd >= 0) ::close(state_->stdin_fd);
  state_->stdin_fd = -1;
}

Status Child::kill() {
  if (!state_) return Error("no child");
  std::lock_guard lock(state_->kill_mutex);
  if (state_->killed) return Error("the program was killed already");
  state_->killed = true;
  // The leader is not reaped yet, so its group id is still this group's.
  ::kill(-state_->pid, SIGKILL);
  ::syscall(SYS_pidfd_send_signal, state_->pidfd, SIGKILL, nullptr, 0);
  close_stdin();
  if (state_->reader.joinable()) state_->reader.join();
  int status;
  while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

// ------------------------------------------------------------------ Command

Result<Command> Command::sidecar(std::string_view name) {
  auto exe = plugins::detail::current_exe();
  if (!exe) return Error("cannot find the folder of the running program: " + exe.error().message);
  return sidecar_in(plugins::detail::parent_dir(*exe), name);
}

Result<Command> Command::sidecar_in(std::string folder, std::string_view name) {
  if (!valid_program_name(name)) return Error("a side program is named by a plain file name, not \"" + std::string(name) + "\"");
  if (folder.empty()) return Error("no folder for the side program " + std::string(name));
  if (folder.back() != '/') folder.push_back('/');
  return Command(folder + std::string(name));
}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::args(std::vector<std::string> values) {
  for (auto& v : values) args_.push_back(std::move(v));
  return *this;
}

Command& Command::current_dir(std::string folder) {
  cwd_ = std::move(folder);
  return *this;
}

Result<Spawned> Command::spawn() const {
  Pipe in, out, err;
  for (Pipe* p : {&in, &out, &err})
    if (auto st = p->open(); !st) return st.error();

  plugins::detail::SpawnSpec spec;
  spec.program = program_;
  spec.argv.push_back(program_);
  spec.argv.insert(spec.argv.end(), args_.begin(), args_.end());
  spec.cwd = cwd_;
  spec.stdin_fd = in.read;
  spec.stdout_fd = out.write;
  spec.stderr_fd = err.write;
  spec.new_process_group = true;
  auto pid = plugins::detail::spawn(spec);
  if (!pid) return pid.error();
  ::close(in.take_read());
  ::close(out.take_write());
  ::close(err.take_write());

  auto state = std::make_shared<detail::ChildState>();
  state->pid = *pid;
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (state->pidfd < 0) {
    int e = errno;
    ::kill(-*pid, SIGKILL);
    ::kill(*pid, SIGKILL);
    int status;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    return plugins::detail::sys_error("cannot watch the started program", e);
  }
  state->stdin_fd = in.take_write();
  auto queue = std::make_shared<detail::EventQueue>();
  try {
    state->reader = std::thread(read_child, *pid, state->pidfd, out.read, err.read, queue);
  } catch (const std::system_error& e) {
    ::kill(-*pid, SIGKILL);
    int status;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error(std::string("cannot start the reader of the program's output: ") + e.what());
  }
  // The reader owns the read ends now.
  out.read = -1;
  err.read = -1;
  return Spawned{Receiver(queue), Child(state)};
}

}  // namespace appshell::plugins::shell
