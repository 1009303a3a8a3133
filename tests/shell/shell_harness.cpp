/*
 * Starts a shell under test with its own folders, display and session bus, then observes it from
 * outside through its standard error, its exit status, its tray item on D-Bus, the engine's HTTP
 * port and /proc. Desktop is created on first use and supplies the display and bus address that
 * ShellProcess puts in the child's environment and that the tray helpers connect to. Each
 * ShellProcess has a reader thread that fills a list of lines under a mutex, and the wait
 * functions sleep on its condition variable. The tray helpers open a short-lived bus connection
 * per call, while FakeTrayWatcher serves its object from a GLib loop on its own thread. A
 * ShellHome has to outlive the shell that uses it, since its destructor deletes the folders.
 */
#include "shell_harness.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <httplib.h>

extern char** environ;

namespace tq_e2e {
namespace {

// Returns -1 on failure, which Watched treats as having nothing to watch. The kernel marks the
// descriptor close-on-exec, so spawned programs do not inherit it.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

// Starts argv[0], looked up through PATH, and returns its pid or -1. A negative descriptor leaves
// that stream shared with the test program, and an empty env passes on the test program's own
// environment instead of an empty one. The caller has to reap the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdout_fd, int stderr_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy made by dup2 loses the close-on-exec flag, so a descriptor opened with O_CLOEXEC
  // still reaches the child as its stream 1 or 2 while the original number is closed.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stderr_fd, 2);
  std::vector<char*> a;
  // The pointers borrow from argv and env, which outlive the call; posix_spawnp does not write
  // through them.
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  std::vector<char*> e;
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), env.empty() ? environ : e.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. End of file or a
// read error also ends the line, so an empty result means the writer gave nothing. There is no
// time limit here.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string getenv_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

}  // namespace

// ---- Watched

Watched::Watched(pid_t pid) : pid_(pid), fd_(pidfd_open(pid)) {}
// The source gives up its descriptor, so exactly one object closes it; its pid_ stays readable but
// it no longer counts as valid.
Watched::Watched(Watched&& o) noexcept : pid_(o.pid_), fd_(o.fd_) { o.fd_ = -1; }
Watched& Watched::operator=(Watched&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    pid_ = o.pid_;
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}
Watched::~Watched() {
  if (fd_ >= 0) ::close(fd_);
}
void Watched::kill() const {
  if (fd_ >= 0) ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0U);
}
// A pidfd becomes readable when its process terminates, even before anyone reaps it, so this works
// on zombies and does not consume the exit status. Without a descriptor the answer is true at
// once; a time-out or a poll error gives false.
bool Watched::ended(std::chrono::milliseconds within) const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
}

// ---- Desktop

namespace {

// Starts Xvfb on the first free display from :150; the display name, empty
// when none could be started.
std::string start_xvfb(pid_t& pid) {
  for (int n = 150; n < 200; ++n) {
    // Either file rules the number out, even when it was left behind by a server that is gone.
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      continue;
    }
    // A plain pipe without close-on-exec: Xvfb is told the write end by number and must still have
    // it open after exec.
    int fds[2];
    if (::pipe(fds) != 0) break;
    // -displayfd: Xvfb writes the display number once it accepts clients.
    pid = spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 "-displayfd", std::to_string(fds[1])},
                {}, -1, -1);
    ::close(fds[1]);
    // The parent's write end is closed by now, so an Xvfb that dies early wakes poll with a
    // hang-up and read_line returns empty, without using up the 10 seconds.
    pollfd p{fds[0], POLLIN, 0};
    std::string got;
    if (pid > 0 && ::poll(&p, 1, 10000) > 0) got = read_line(fds[0]);
    ::close(fds[0]);
    if (!got.empty()) return ":" + got;
    // A server that did not report in time is ended and reaped before the next number is tried.
    // Resetting pid keeps the caller's destructor from signalling an id that may since belong to
    // another process.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  return {};
}

}  // namespace

Desktop& Desktop::get() {
  // A function-local static: the first caller starts the servers, and they are stopped when the
  // test program exits normally.
  static Desktop desktop;
  return desktop;
}

Desktop::Desktop() {
  // A DISPLAY that is set but empty counts as unset. When a display is given, xvfb_ stays -1 and
  // the destructor leaves that server alone.
  if (const char* d = std::getenv("DISPLAY"); d && *d) {
    display_ = d;
  } else {
    display_ = start_xvfb(xvfb_);
  }
  int out[2];
  if (::pipe(out) == 0) {
    // The daemon's standard output is the pipe, and --print-address=1 makes it write its address
    // there. Reading that line also waits until the address exists; if the daemon exits first,
    // bus_ stays empty and ok() is false.
    bus_daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out[1], -1);
    ::close(out[1]);
    if (bus_daemon_ > 0) bus_ = read_line(out[0]);
    ::close(out[0]);
  }
}

Desktop::~Desktop() {
  for (pid_t p : {bus_daemon_, xvfb_}) {
    if (p > 0) {
      ::kill(p, SIGTERM);
      ::waitpid(p, nullptr, 0);
    }
  }
}

// ---- PrivateDisplay

PrivateDisplay::PrivateDisplay() { display_ = start_xvfb(xvfb_); }

PrivateDisplay::~PrivateDisplay() { kill_server(); }

// Can be called repeatedly: the first call sets xvfb_ to -1 and later ones, including the
// destructor's, return at once. display_ keeps its value, so ok() stays true after the server is
// gone. The server is reaped before its files are removed, so it cannot still be using them.
void PrivateDisplay::kill_server() {
  if (xvfb_ <= 0) return;
  ::kill(xvfb_, SIGKILL);
  ::waitpid(xvfb_, nullptr, 0);
  xvfb_ = -1;
  // A killed server leaves its socket and lock behind.
  const std::string n = display_.substr(1);
  // The error_code overloads do not throw when a file is already missing, which matters because
  // the destructor runs this too.
  std::error_code ec;
  std::filesystem::remove("/tmp/.X11-unix/X" + n, ec);
  std::filesystem::remove("/tmp/.X" + n + "-lock", ec);
}

// ---- ShellHome

ShellHome::ShellHome() {
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer and not a string
  // literal.
  std::string tmpl = "/tmp/tq-shell-e2e-XXXXXX";
  root = ::mkdtemp(tmpl.data());
  for (const char* d : {"data", "run", "config", "xdg-data", "cache"}) std::filesystem::create_directories(root / d);
  // Sets the mode explicitly because create_directories follows the umask, while an XDG runtime
  // directory must be accessible to its owner only.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
}

ShellHome::~ShellHome() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// ---- ShellProcess

ShellProcess::ShellProcess(const std::string& program, std::vector<std::string> args, const ShellHome& home,
                           const std::vector<std::string>& extra_env) {
  Desktop& desktop = Desktop::get();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Built from nothing instead of copied, so the tester's own settings do not reach the shell;
  // PATH is the one value taken over from the test program.
  std::vector<std::string> env = {
      "DISPLAY=" + desktop.display(),
      "DBUS_SESSION_BUS_ADDRESS=" + desktop.bus(),
      "PATH=" + getenv_or("PATH", "/usr/bin:/bin"),
      "HOME=" + home.root.string(),
      "XDG_RUNTIME_DIR=" + (home.root / "run").string(),
      "XDG_CONFIG_HOME=" + (home.root / "config").string(),
      "XDG_DATA_HOME=" + (home.root / "xdg-data").string(),
      "XDG_CACHE_HOME=" + (home.root / "cache").string(),
      "TALVENQUIRREL_DATA_DIR=" + (home.root / "data").string(),
      "TALVENQUIRREL_STANDIN_TEST_CONTROL=1",
      "NO_AT_BRIDGE=1",
  };
  for (const auto& extra : extra_env) {
    // The name keeps its '=', so "DISPLAY=:151" removes "DISPLAY=:150" but would not touch a
    // variable whose name merely begins with DISPLAY. When extra_env names a variable twice, the
    // last entry wins.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(extra);
  }
  int err[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
  // write end would delay end of file for the reader. The parent drops its own write end after the
  // spawn for the same reason.
  if (::pipe2(err, O_CLOEXEC) != 0) return;
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = spawn(argv, env, null_fd, err[1]);
  ::close(null_fd);
  ::close(err[1]);
  // The child has not been reaped yet, so its id cannot have been reused and the pidfd is certain
  // to refer to it.
  if (pid_ > 0) watched_ = Watched(pid_);
  // The thread takes over the read end and closes it. It starts even when the spawn failed; with
  // no writer left it sees end of file and sets output_closed_, so waiters do not hang.
  reader_ = std::thread([this, fd = err[0]] { read_stderr(fd); });
}

ShellProcess::~ShellProcess() {
  // Once wait_exit has reaped the shell, its id may belong to another process and must not be
  // signalled.
  if (pid_ > 0 && !reaped_) {
    // A shell still running here (its test failed on the way): asked to end
    // first, so that it stops its engine, which runs in a process group of
    // its own and would otherwise hold the engine's port for every test
    // after this one; killed only if it does not end.
    ::kill(pid_, SIGTERM);
    bool gone = false;
    // Up to 100 checks 50 ms apart give the shell about 5 seconds to end by itself.
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(50ms);
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The thread uses the mutex, the condition variable and the lines, so it must finish before they
  // are destroyed. It ends at end of file, which comes only when every process holding the shell's
  // standard error has closed it.
  if (reader_.joinable()) reader_.join();
}

// Reads arrive in arbitrary pieces, so the unfinished tail is carried over: "ab\ncd" followed by
// "e\n" yields the lines "ab" and "cde". Lines are stored without their newline.
void ShellProcess::read_stderr(int fd) {
  std::string partial;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
      cv_.notify_all();
    }
  }
  ::close(fd);
  // A last line without a newline is stored under the same lock that sets output_closed_, so
  // whoever sees the flag also sees that line.
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  output_closed_ = true;
  cv_.notify_all();
}

bool ShellProcess::wait_output_closed(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, within, [&] { return output_closed_; });
}

// Each wake-up searches everything collected so far, so a line that came before the call counts.
// Waiting for a second occurrence of the same text therefore returns at once.
bool ShellProcess::wait_for_line(const std::string& text, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, within, [&] {
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

// A zero limit still evaluates the condition once, under the lock, so this looks at the lines
// present now without waiting for more.
bool ShellProcess::has_line(const std::string& text) { return wait_for_line(text, 0ms); }

std::string ShellProcess::all_output() {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& l : lines_) out += l + "\n";
  return out;
}

// The first call that sees the end reaps the shell and keeps the status; later calls answer from
// it at once. Exit code 3 gives 3, death by SIGKILL gives -9. After a time-out nothing has changed
// and the call can be repeated.
std::optional<int> ShellProcess::wait_exit(std::chrono::milliseconds within) {
  if (!reaped_) {
    if (!watched_.ended(within)) return std::nullopt;
    // The time at which the end was noticed, so it is late if the shell had already ended before
    // this call. The waitpid that follows does not block, because the process has terminated.
    ended_at_ = std::chrono::steady_clock::now();
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return -WTERMSIG(status_);
}

// ---- engine

bool engine_healthy() {
  httplib::Client client("127.0.0.1", 38420);
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(2, 0);
  // A refused connection, a time-out and a status other than 200 all count as unhealthy; res is
  // empty when no response came, hence the test before it is dereferenced.
  auto res = client.Get("/api/health");
  return res && res->status == 200;
}

// "Gone" means that the health request no longer returns 200. The probe comes before the deadline
// check, so even a zero limit asks once, whereas wait_engine_healthy returns false without asking.
// A probe already under way can overrun the limit.
bool wait_engine_gone(std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (engine_healthy()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool wait_engine_healthy(std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (engine_healthy()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<Json> engine_process(const Json& body) {
  httplib::Client client("127.0.0.1", 38420);
  client.set_read_timeout(10, 0);
  auto res = client.Post("/__standin/process", body.dump(), "application/json");
  if (!res || res->status != 200) return std::nullopt;
  // Exceptions are switched off for the parse, so a malformed body comes back as a discarded
  // value. The caller gets the same nullopt for that, for a failed request and for a status other
  // than 200.
  auto j = Json::parse(res->body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Packs three bytes into 24 bits and emits four 6-bit indexes: "Man" gives "TWFu", "Ma" gives
// "TWE=" and "M" gives "TQ==". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Adding to i instead of subtracting from size() avoids unsigned wrap-around for inputs shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char stop bytes above 127 from being sign-extended over the other
    // bits. As v stays below 2^24, v >> 18 needs no mask.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// ---- tray

namespace {

// Blocks for at most 3 seconds and returns null on any error, including a reply whose type differs
// from reply_type; a null reply_type accepts any reply. Floating args are consumed, and the caller
// must unref the result.
GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, dest, path, iface, method, args,
                                     reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
                                     nullptr, nullptr);
}

// The id of the layout item with this label (children of the root only).
std::optional<int> find_item(GVariant* layout, const std::string& label) {
  guint revision;
  GVariant* root = nullptr;
  // The layout is a revision and the root node, itself an id, its properties and its children.
  // Each '@' hands out a new reference, which is why root, props and sub are released below.
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::optional<int> found;
  for (gsize i = 0; i < g_variant_n_children(children) && !found; ++i) {
    // Each child is wrapped in a variant and has to be unboxed before its fields can be read.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint id;
    GVariant* props = nullptr;
    GVariant* sub = nullptr;
    g_variant_get(item, "(i@a{sv}@av)", &id, &props, &sub);
    const gchar* text = nullptr;
    // "&s" borrows the text from props, so the comparison has to come before props is released.
    // The label must match exactly, and the first match ends the loop.
    if (g_variant_lookup(props, "label", "&s", &text) && text != nullptr && label == text) found = id;
    g_variant_unref(props);
    g_variant_unref(sub);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return found;
}

}  // namespace

namespace {

// A private connection to the harness's own bus, not GLib's shared one, which would follow the
// test program's environment. The message-bus flag performs the Hello handshake that gives the
// connection its unique name. Null on failure.
GDBusConnection* open_bus() {
  return g_dbus_connection_new_for_address_sync(
      Desktop::get().bus().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Opens a connection where it is declared and closes it at the end of the scope, covering the
// early returns of the helpers below. They must check c for null first.
struct Bus {
  GDBusConnection* c = open_bus();
  ~Bus() {
    if (c == nullptr) return;
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};

// Asks the bus daemon, so both unique and well-known names work. A name with no owner gives
// nullopt, which compares unequal to any pid.
std::optional<pid_t> owner_pid(GDBusConnection* bus, const std::string& name) {
  GVariant* pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
  if (pid == nullptr) return std::nullopt;
  guint32 p = 0;
  g_variant_get(pid, "(u)", &p);
  g_variant_unref(pid);
  return static_cast<pid_t>(p);
}

// The unique bus names of the connections of a process.
std::vector<std::string> connections_of(GDBusConnection* bus, pid_t process) {
  std::vector<std::string> out;
  GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         nullptr, "(as)");
  if (names == nullptr) return out;
  GVariantIter* it = nullptr;
  g_variant_get(names, "(as)", &it);
  const gchar* name = nullptr;
  while (g_variant_iter_next(it, "&s", &name)) {
    // The list also holds well-known names, which would repeat a connection already listed; unique
    // names start with ':', as in ":1.7". The name is borrowed from the reply, so it is copied
    // before the reply is released.
    if (name[0] == ':' && owner_pid(bus, name) == process) out.emplace_back(name);
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  return out;
}

// A property of the item, as a host reads it; null when it cannot be read.
GVariant* item_property(GDBusConnection* bus, const TrayItem& item, const char* name) {
  GVariant* reply = call(bus, item.service.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The shell's tray item: the object a host is told about, on one of the
// shell's connections.
std::optional<TrayItem> shell_tray_item(GDBusConnection* bus, pid_t shell) {
  // A process can have several bus connections, so each is asked for the item's Id, and the first
  // to answer is taken as the one that exports the item.
  for (const auto& name : connections_of(bus, shell)) {
    TrayItem item{name, "/StatusNotifierItem"};
    if (GVariant* id = item_property(bus, item, "Id")) {
      g_variant_unref(id);
      return item;
    }
  }
  return std::nullopt;
}

std::optional<std::string> menu_path(GDBusConnection* bus, const TrayItem& item) {
  GVariant* menu = item_property(bus, item, "Menu");
  if (menu == nullptr) return std::nullopt;
  std::optional<std::string> path;
  // Only a value of object-path type is accepted; a plain string gives nullopt. The text is copied
  // before its variant is released.
  if (g_variant_is_of_type(menu, G_VARIANT_TYPE_OBJECT_PATH)) path = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  return path;
}

}  // namespace

std::optional<TrayItem> find_tray_item(pid_t shell, std::chrono::milliseconds within) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + within;
  // Looks at least once, even with a zero limit, then retries because a shell that has just
  // started may not have exported its item yet.
  do {
    if (auto item = shell_tray_item(bus.c, shell)) return item;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

std::optional<std::string> tray_item_string(const TrayItem& item, const char* property) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  GVariant* v = item_property(bus.c, item, property);
  if (v == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // Checking the type first makes a property of another type look the same as an unreadable one:
  // nullopt. The tooltip and boolean readers follow the same rule.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

std::optional<bool> tray_item_bool(const TrayItem& item, const char* property) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  GVariant* v = item_property(bus.c, item, property);
  if (v == nullptr) return std::nullopt;
  std::optional<bool> out;
  // A readable false is a value, not nullopt, so callers must test for presence separately from
  // truth.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(v) != FALSE;
  g_variant_unref(v);
  return out;
}

std::optional<TrayToolTip> tray_item_tooltip(const TrayItem& item) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  GVariant* v = item_property(bus.c, item, "ToolTip");
  if (v == nullptr) return std::nullopt;
  std::optional<TrayToolTip> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const gchar *icon = nullptr, *title = nullptr, *text = nullptr;
    GVariant* pixmaps = nullptr;
    // The three strings are borrowed from v and copied into the result before v is released; the
    // pixmap array is a reference of its own.
    g_variant_get(v, "(&s@a(iiay)&s&s)", &icon, &pixmaps, &title, &text);
    out = TrayToolTip{icon, title, text};
    g_variant_unref(pixmaps);
  }
  g_variant_unref(v);
  return out;
}

std::optional<std::pair<int, int>> tray_item_pixmap_size(const TrayItem& item) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  GVariant* v = item_property(bus.c, item, "IconPixmap");
  if (v == nullptr) return std::nullopt;
  std::optional<std::pair<int, int>> out;
  // The array must be non-empty before child 0 is fetched.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("a(iiay)")) && g_variant_n_children(v) > 0) {
    gint w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(v, 0, "(ii@ay)", &w, &h, &bytes);
    // Pixels are 4 bytes each, so a 22 by 22 image must carry 1936 bytes. Any other length gives
    // nullopt instead of a size the data does not back up.
    if (g_variant_n_children(bytes) == static_cast<gsize>(w) * static_cast<gsize>(h) * 4) out = std::pair{w, h};
    g_variant_unref(bytes);
  }
  g_variant_unref(v);
  return out;
}

// True means that the item answered the call without an error, not that a window has appeared.
bool activate_tray_item(const TrayItem& item, int x, int y) {
  Bus bus;
  if (bus.c == nullptr) return false;
  GVariant* done = call(bus.c, item.service.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                        g_variant_new("(ii)", x, y), nullptr);
  if (done == nullptr) return false;
  g_variant_unref(done);
  return true;
}

bool click_tray_item(pid_t shell, const std::string& label) {
  Bus bus;
  if (bus.c == nullptr) return false;
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Every round starts again from the item, so a menu that is not ready, a label that appears
  // later or a failed click is retried with fresh ids for up to 10 seconds.
  while (std::chrono::steady_clock::now() < until) {
    // As a host does: the menu named by the item, its layout, a click event.
    if (auto item = shell_tray_item(bus.c, shell)) {
      if (auto path = menu_path(bus.c, *item)) {
        // Parent 0 is the root, depth -1 asks for the whole tree, and the empty name list asks for
        // all properties, the label among them.
        GVariant* layout = call(bus.c, item->service.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
        std::optional<int> id;
        if (layout != nullptr) {
          id = find_item(layout, label);
          g_variant_unref(layout);
        }
        if (id) {
          // True is returned only after the menu has answered the event; the shell's reaction to
          // the click may still follow.
          GVariant* done = call(bus.c, item->service.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0U), nullptr);
          if (done != nullptr) {
            g_variant_unref(done);
            return true;
          }
        }
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// ---- a tray host's watcher

namespace {

// GDBus checks incoming calls against this description, so on_call can unpack its arguments and
// on_get is asked only for the properties declared here.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

}  // namespace

// The GLib callbacks run on the thread while tests call from another, so items, started and owned
// are guarded by the mutex. context and loop are set before the thread starts.
struct FakeTrayWatcher::Impl {
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool owned = false;
  std::vector<TrayItem> items;

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // A path names an object of the caller; a name, the usual path there.
      TrayItem item = service[0] == '/' ? TrayItem{sender, service} : TrayItem{service, "/StatusNotifierItem"};
      {
        std::lock_guard lock(self->mutex);
        // Entries are not removed when an item's connection closes, and registering twice adds
        // two. wait_item copes with this by asking the bus who owns each name now.
        self->items.push_back(item);
      }
      self->cv.notify_all();
    }
    // Both methods get an empty reply; without one the caller would wait until its call timed out.
    // This also gives up the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (std::string_view(property) == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (std::string_view(property) == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    // Reached for the list of registered items, the one declared property left. Each entry joins
    // name and path, as in ":1.7/StatusNotifierItem".
    for (const auto& i : self->items) g_variant_builder_add(&names, "s", (i.service + i.path).c_str());
    return g_variant_builder_end(&names);
  }

  void run() {
    // Must come before the object is registered: GDBus delivers its calls to the context that is
    // the thread's default at that moment, and only this one is run by the loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = open_bus();
    guint object = 0;
    if (bus != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable{&Impl::on_call, &Impl::on_get, nullptr, {}};
      // The object is exported before the name is requested, so a shell that sees the name appear
      // finds an object that answers.
      object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // Flag 4 is D-Bus's do-not-queue flag: if another watcher holds the name, the request is
      // turned down instead of lined up, and owned stays false.
      GVariant* got = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4U), "(u)");
      guint32 result = 0;
      if (got != nullptr) {
        g_variant_get(got, "(u)", &result);
        g_variant_unref(got);
      }
      std::lock_guard lock(mutex);
      owned = object != 0 && result == 1;  // primary owner
    }
    {
      std::lock_guard lock(mutex);
      // Set on failure as well, otherwise the constructor would wait forever; ok() tells the two
      // outcomes apart.
      started = true;
    }
    cv.notify_all();
    g_main_loop_run(loop);
    if (bus != nullptr) {
      if (object != 0) g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
  }
};

FakeTrayWatcher::FakeTrayWatcher() : impl_(std::make_unique<Impl>()) {
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([this] { impl_->run(); });
  std::unique_lock lock(impl_->mutex);
  // Returning only after start-up means that ok() has its final answer and a shell started next
  // can already find the watcher.
  impl_->cv.wait(lock, [&] { return impl_->started; });
}

FakeTrayWatcher::~FakeTrayWatcher() {
  g_main_loop_quit(impl_->loop);
  // The thread uses the loop and the context until run() returns, so both are released only after
  // the join.
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

bool FakeTrayWatcher::ok() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->owned;
}

std::optional<TrayItem> FakeTrayWatcher::wait_item(pid_t owner, std::chrono::milliseconds within) {
  Bus bus;
  if (bus.c == nullptr) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + within;
  do {
    std::vector<TrayItem> seen;
    {
      std::unique_lock lock(impl_->mutex);
      // Used as a pause of at most 100 ms that a registration cuts short. A spurious wake-up only
      // causes an extra check, and items registered before the call are found as well.
      impl_->cv.wait_for(lock, 100ms);
      // A copy, so that the bus queries below do not hold the mutex that on_call needs to record
      // new items.
      seen = impl_->items;
    }
    for (const auto& item : seen) {
      if (owner_pid(bus.c, item.service) == owner) return item;
    }
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// ---- /proc

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses and may itself contain spaces or ')'. In
  // "12 (a) b) S 7 ..." the last ')' ends it; skipping two characters leaves "S 7 ...", the state
  // and then the parent id. A process that is gone gives an empty text and nullopt.
  auto close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(all.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    // Arguments are separated by NUL bytes, and empty ones are kept: "a\0\0b\0" gives "a", "" and
    // "b". A process that is gone or a zombie gives an empty list.
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<pid_t> spawn_with_pid(pid_t wanted) {
  // With no flags set, clone3 behaves like fork, and SIGCHLD as exit signal lets an ordinary
  // waitpid reap the child. set_tid points to an array of one id, for the current pid namespace;
  // choosing an id needs a privilege, so the call can also fail with EPERM.
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
  args.set_tid_size = 1;
  long got = ::syscall(SYS_clone3, &args, sizeof args);
  // The child gets a process group of its own before it becomes sleep. If exec fails it leaves
  // through _exit, which skips static destructors; running Desktop's here would stop the bus the
  // tests are using.
  if (got == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (got < 0) return std::nullopt;
  // The child sleeps for 1000 seconds, so the caller has to kill and reap it to free the id
  // sooner.
  return static_cast<pid_t>(got);
}

}  // namespace tq_e2e
