/*
 * Lets one process per runtime folder act as the running instance and passes the arguments and
 * working folder of later starts to it. init() tries for an flock: the winner binds a Unix socket
 * and serves it from a listener thread, while a loser connects, sends its data as JSON and waits
 * for a confirmation. The lock alone decides who is first, and the socket may be replaced only
 * while holding it. Received handovers travel from the listener thread to the application's main
 * thread, where the callback runs. Both sides check that the peer has their own effective user id.
 */
#include "appshell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "../common/files.hpp"
#include "../common/text.hpp"
#include "platform/current_process.hpp"

namespace appshell::plugins::single_instance {

namespace {

using plugins::detail::sys_error;
using Clock = std::chrono::steady_clock;

// Upper bound for one encoded handover, 1,048,576 bytes; receive_all() accepts exactly that many
// and refuses one more.
constexpr std::size_t kMaxHandover = 1 << 20;
constexpr int kPeerTimeoutMs = 2000;

// Doubles the buffer from 4096 bytes while getcwd reports ERANGE. The last size tried is 2 MiB,
// since a buffer of exactly 1 MiB is still doubled once. A failure gives an empty string.
std::string own_cwd() {
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

// Sole owner of a descriptor, with -1 meaning none. Moving leaves -1 behind, so a descriptor is
// closed by one owner only.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 bytes passes
  // and one of 108 is refused.
  if (path.size() >= sizeof(addr.sun_path)) return Error("the instance socket path is too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// The kernel supplies these credentials, so the uid does not depend on anything the peer sends.
Result<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return sys_error("cannot identify the peer", errno);
  return cred.uid;
}

// Waits until fd is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed on each round so that interrupted polls do not extend the wait. Less than a whole
    // millisecond rounds down to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    // Readiness includes POLLHUP and POLLERR, which poll reports unasked; the caller's next send
    // or recv then finds out what happened.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

Status send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return Error("the running instance does not take the handover");
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE. MSG_DONTWAIT keeps a
    // large send from blocking past the deadline; a partial send is continued from where it
    // stopped.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return sys_error("cannot hand over to the running instance", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads until end of file, at most `limit` bytes, before the deadline.
Result<std::string> receive_all(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string data;
  char buf[8192];
  for (;;) {
    if (!wait_ready(fd, POLLIN, deadline)) return Error("timed out");
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return sys_error("receive failed", errno);
    }
    data.append(buf, static_cast<std::size_t>(n));
    // Checked after appending, so data can briefly exceed the limit by up to one 8192-byte read
    // before it is refused.
    if (data.size() > limit) return Error("too large");
  }
}

// The first instance: the lock, the socket and the thread that accepts.
class Listener {
 public:
  Listener(Fd lock, Fd socket, std::string socket_path, std::function<void(Handover)> deliver)
      : lock_(std::move(lock)), socket_(std::move(socket)), path_(std::move(socket_path)), deliver_(std::move(deliver)) {}

  // Separate from the constructor because run() polls wake_read_, so both pipe ends must be in
  // place before the thread starts.
  Status start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return sys_error("cannot create a pipe", errno);
    wake_read_ = Fd(fds[0]);
    wake_write_ = Fd(fds[1]);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return Error(std::string("cannot start the instance listener: ") + e.what());
    }
    return {};
  }

  // One byte in the pipe ends the endless poll in run(), and the join guarantees that the thread
  // no longer uses the socket or deliver_ when they go. After a failed start() there may be no
  // pipe or thread, hence both tests.
  ~Listener() {
    if (wake_write_) {
      char c = 1;
      (void)!::write(wake_write_.get(), &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    // The socket goes before the lock, so the next instance never finds a
    // lock free and a listener still answering.
    ::unlink(path_.c_str());
    socket_.reset();
    lock_.reset();
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake pipe is looked at before the socket, so shutdown wins over connections still
      // waiting in the backlog.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd conn(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      serve(conn.get());
    }
  }

  // Serves one peer at a time on the listener thread. Returning early closes the connection
  // without the "1", which the other side reports as an unconfirmed handover.
  void serve(int fd) {
    auto uid = peer_uid(fd);
    if (!uid) return;
    if (*uid != ::geteuid()) {
      std::fprintf(stderr, "[appshell] single-instance refused a start by another user uid=%u\n",
                   static_cast<unsigned>(*uid));
      std::fflush(stderr);
      return;
    }
    // One deadline covers both reading and confirming: if the payload takes 1500 ms to arrive, 500
    // ms remain for the answer.
    auto deadline = Clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
    auto text = receive_all(fd, kMaxHandover, deadline);
    if (!text) return;
    auto handover = decode_handover(*text);
    if (!handover) return;
    (void)send_all(fd, "1", deadline);
    deliver_(std::move(*handover));
  }

  Fd lock_;
  Fd socket_;
  std::string path_;
  std::function<void(Handover)> deliver_;
  Fd wake_read_, wake_write_;
  std::thread thread_;
};

// A second start: hands over to the listener. Ok means it was received.
enum class Handed { Yes, NoListener };

Result<Handed> hand_over(const std::string& socket_path, const std::string& payload, Clock::time_point deadline) {
  auto addr = socket_address(socket_path);
  if (!addr) return addr.error();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return sys_error("cannot create a socket", errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    // The lock holder may not have bound its socket yet, or may already have removed it while
    // ending. Both are passing states, so init() retries instead of failing.
    if (errno == ENOENT || errno == ECONNREFUSED) return Handed::NoListener;
    return sys_error("cannot reach the running instance", errno);
  }
  auto uid = peer_uid(fd.get());
  if (!uid) return uid.error();
  // Must precede send_all(), because the payload discloses this process's arguments and working
  // folder.
  if (*uid != ::geteuid()) return Error("the instance socket is served by another user");
  if (auto st = send_all(fd.get(), payload, deadline); !st) return st.error();
  ::shutdown(fd.get(), SHUT_WR);
  // Shutting down the write side gives the listener the end of file its receive_all() waits for.
  // This read likewise ends only when the listener closes the connection, which it does after
  // serve() returns, including its deliver_ call.
  auto ack = receive_all(fd.get(), 16, deadline);
  if (!ack || *ack != "1") return Error("the running instance did not confirm the handover");
  return Handed::Yes;
}

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(Callback callback, Options options) : callback_(std::move(callback)), options_(std::move(options)) {}

  std::string name() const override { return "single-instance"; }

  // Returns Ok only in the first instance. A later start either leaves the process here or gets an
  // error, even when its handover succeeded.
  Status init(AppHandle& app, const Json&) override {
    std::string dir = options_.runtime_dir;
    if (dir.empty()) {
      auto d = default_runtime_dir(app.package_info().identifier);
      if (!d) return d.error();
      dir = *d;
    }
    if (auto st = plugins::detail::ensure_private_dir(dir); !st) return st;
    const std::string lock_path = dir + "/instance.lock";
    const std::string socket_path = dir + "/instance.sock";
    // Tests the path length before any lock is taken; become_first() relies on this when it uses
    // the address unchecked.
    if (auto addr = socket_address(socket_path); !addr) return addr.error();

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return sys_error("cannot open " + lock_path, errno);

    Handover mine{options_.argv.empty() ? platform::current_arguments() : options_.argv,
                  options_.cwd.empty() ? own_cwd() : options_.cwd};
    const std::string payload = encode_handover(mine);
    // Shared by all attempts in the loop, so retries and the waits inside hand_over() draw on the
    // same time budget.
    const auto deadline = Clock::now() + options_.handover_timeout;
    for (;;) {
      // The kernel drops an flock when its last descriptor closes, even after a crash, so a
      // leftover lock file does not block the next start. Trying without blocking leaves room for
      // the handover.
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return become_first(app, std::move(lock), socket_path);
      if (errno != EWOULDBLOCK && errno != EINTR) return sys_error("cannot lock " + lock_path, errno);
      auto handed = hand_over(socket_path, payload, deadline);
      if (!handed) return handed.error();
      if (*handed == Handed::Yes) {
        if (options_.exit_after_handover) options_.exit_after_handover();
        else {
          // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered
          // output is written out first.
          std::fflush(nullptr);
          std::_Exit(0);
        }
        return Error("handed over to the running instance");
      }
      // The first instance is starting or ending: try again shortly.
      if (Clock::now() >= deadline) return Error("another instance holds " + lock_path + " but does not answer");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  Status become_first(AppHandle& app, Fd lock, const std::string& socket_path) {
    // A socket left by an instance that died: nobody listens on it now.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return sys_error("cannot remove " + socket_path, errno);
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return sys_error("cannot create a socket", errno);
    auto addr = socket_address(socket_path);
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0)
      return sys_error("cannot listen at " + socket_path, errno);
    // From here on connections queue in the backlog, so a second start can already connect before
    // the listener thread runs.
    if (::listen(sock.get(), 16) != 0) return sys_error("cannot listen at " + socket_path, errno);

    // Weak, so the listener does not keep the application alive; a handover arriving after its end
    // is dropped.
    std::weak_ptr<appshell::detail::AppInner> weak = app.inner();
    Callback callback = callback_;
    listener_ = std::make_unique<Listener>(std::move(lock), std::move(sock), socket_path, [weak, callback](Handover h) {
      auto inner = weak.lock();
      if (!inner || !callback) return;
      AppHandle handle(inner);
      (void)handle.run_on_main_thread([weak, callback, h = std::move(h)]() mutable {
        // Locked again because the application may end between queuing this task and running it.
        if (auto self = weak.lock()) {
          AppHandle running(self);
          callback(running, std::move(h.argv), std::move(h.cwd));
        }
      });
    });
    return listener_->start();
  }

  Callback callback_;
  Options options_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace

std::string encode_handover(const Handover& handover) {
  Json j{{"argv", handover.argv}, {"cwd", handover.cwd}};
  // Arguments and paths on Linux may hold bytes that are not UTF-8, on which dump() would throw by
  // default; here they become replacement characters instead.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parses without exceptions, so malformed text comes back as a discarded value. A single
// non-string argument refuses the whole handover; an empty argv list is accepted and unknown keys
// are ignored.
Result<Handover> decode_handover(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("the handover is not a JSON object");
  auto argv = j.find("argv");
  auto cwd = j.find("cwd");
  if (argv == j.end() || !argv->is_array()) return Error("the handover has no argv list");
  if (cwd == j.end() || !cwd->is_string()) return Error("the handover has no cwd");
  Handover h;
  for (const auto& a : *argv) {
    if (!a.is_string()) return Error("the handover's argv holds a non-string");
    h.argv.push_back(a.get<std::string>());
  }
  h.cwd = cwd->get<std::string>();
  return h;
}

Result<std::string> default_runtime_dir(std::string_view identifier) {
  if (!plugins::detail::valid_identifier(identifier))
    return Error("the application identifier cannot name a folder: " + std::string(identifier));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored. For identifier "com.example.app" and uid 1000, "/run/user/1000"
  // gives "/run/user/1000/com.example.app", and an unset variable gives
  // "/tmp/com.example.app-1000".
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + std::string(identifier);
  return "/tmp/" + std::string(identifier) + "-" + std::to_string(::geteuid());
}

std::unique_ptr<Plugin> init(Callback callback, Options options) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback), std::move(options));
}

}  // namespace appshell::plugins::single_instance
