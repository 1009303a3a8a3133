/*
 * Runs a private Xvfb display with openbox on it and lets tests wait for and read X state.
 * XSession::start puts the display's name in DISPLAY, and the queries and foreign windows open
 * whatever display that names, so a session has to be up first. Each query opens its own
 * connection and therefore sees only what has reached the server, not requests a client still
 * holds in its buffer. Of the public waits, wait_until runs GTK's main loop and poll_until only
 * sleeps.
 */
#include "xsession.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tq_test {

namespace {

using Clock = std::chrono::steady_clock;

// The program's path, searched on PATH like a shell would.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    // Without a further colon, find gives npos, which min cuts to the length. For "/a:/b" the
    // entries end at 2 and 5, and begin then becomes 6 and ends the loop.
    const std::size_t colon = std::min(dirs.find(':', begin), dirs.size());
    const std::string candidate = dirs.substr(begin, colon - begin) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = colon + 1;
  }
  return {};
}

// Starts a program with its output discarded. It gets SIGTERM when the
// thread that started it ends (so a test process that is killed does not
// leave it behind; SIGTERM lets Xvfb remove its lock file).
pid_t spawn_quiet(const std::vector<std::string>& argv) {
  // The path and argument array are built before the fork, because allocating in the child could
  // block forever on a heap lock that another thread held at that moment.
  const std::string program = find_program(argv[0]);
  if (program.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;  // the parent (or -1)
  // Child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, its death signal will not come. A changed parent
  // id reveals that case.
  if (getppid() != parent) _exit(1);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  execv(program.c_str(), args.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent. The parent learns of a
  // failed exec only when it finds that the child has ended.
  _exit(127);
}

// A true result also reaps the child, so it is given once: a later call finds no such child and
// returns false.
bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// The guard matters beyond programs that never started: kill with 0 or -1 would signal a whole
// group of processes. After three seconds SIGKILL follows, and the blocking wait leaves no zombie.
void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Polls `ready` every 10 ms until it holds, the process ends or the deadline passes.
bool poll_until(pid_t pid, const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (ready()) return true;
    if (exited(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A last look counts a condition that came true during the final sleep.
  return ready();
}

// Opens the display named by DISPLAY; dpy is null when no server answers. A temporary one serves
// as a probe that closes at once.
struct Connection {
  Display* dpy = XOpenDisplay(nullptr);
  ~Connection() {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
};

// Gives an empty vector when the property is absent or has another type. Xlib delivers format 32
// items as C longs, 8 bytes each on 64-bit Linux, so they must not be read as 32-bit integers.
std::vector<unsigned long> root_property(Display* dpy, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 4096, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

// Xlib's default handler ends the process on an error such as a query about a destroyed window.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The pid written in an X server's lock file, or -1.
pid_t lock_owner(const std::string& lock) {
  std::FILE* f = std::fopen(lock.c_str(), "r");
  if (f == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}

}  // namespace

std::unique_ptr<XSession> XSession::start(std::string* why) {
  std::unique_ptr<XSession> session(new XSession());
  for (int n = 150; n < 200 && session->xvfb_ < 0; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    // Taken when its lock names a live server; a stale lock is the new
    // server's to clear.
    struct stat st{};
    if (stat(lock.c_str(), &st) == 0) {
      const pid_t owner = lock_owner(lock);
      // Signal 0 only tests whether the process exists, and EPERM means it does but belongs to
      // another user. A lock without a readable pid also counts as taken.
      if (owner <= 0 || kill(owner, 0) == 0 || errno == EPERM) continue;
    }
    const std::string display = ":" + std::to_string(n);
    const pid_t pid = spawn_quiet({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    // No program on PATH or a failed fork would fail the same way on the next number, so the
    // search ends.
    if (pid < 0) break;
    // Set before polling because the probe opens the default display; openbox inherits it later.
    setenv("DISPLAY", display.c_str(), 1);
    // Up when the display answers and the server holding its lock is ours
    // (another test process may have won this display number).
    const bool up = poll_until(pid, [&] { return lock_owner(lock) == pid && Connection().dpy != nullptr; },
                               std::chrono::seconds(10));
    if (!up) {
      stop(pid);
      continue;  // lost the race for this display, or it failed: try the next
    }
    session->xvfb_ = pid;
    session->display_ = display;
  }
  if (session->xvfb_ < 0) {
    if (why) *why = "could not start Xvfb on a display from :150 to :199";
    return nullptr;
  }
  // A live openbox process is not enough: the window manager counts as up once it has published
  // its check window on the root.
  session->wm_ = spawn_quiet({"openbox", "--sm-disable"});
  const bool wm_up = session->wm_ > 0 && poll_until(session->wm_, [] {
    Connection c;
    return c.dpy != nullptr && !root_property(c.dpy, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  }, std::chrono::seconds(10));
  if (!wm_up) {
    if (why) *why = "could not start openbox on " + session->display_;
    return nullptr;  // the destructor stops what did start
  }
  setenv("NO_AT_BRIDGE", "1", 1);
  return session;
}

// The window manager is a client of the server, so it goes first, while its connection still
// works.
XSession::~XSession() {
  stop(wm_);
  stop(xvfb_);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // A periodic wake-up so that conditions on other connections are seen too.
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && Clock::now() < end) {
    // This call blocks until some source is ready. The 5 ms timer bounds that, so the deadline is
    // checked even when no events arrive.
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

ForeignWindow::ForeignWindow(const char* title) {
  Display* dpy = XOpenDisplay(nullptr);
  display_ = dpy;
  if (dpy == nullptr) return;
  const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 300, 200, 0, 0, 0xFFFFFF);
  XStoreName(dpy, w, title);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(dpy, w, &hints);
  XMapWindow(dpy, w);
  // Flushing sends the requests without waiting for the window to be mapped, so callers must wait
  // for it to become viewable or active.
  XFlush(dpy);
  window_ = w;
}

ForeignWindow::~ForeignWindow() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void ForeignWindow::unmap() {
  auto* dpy = static_cast<Display*>(display_);
  XUnmapWindow(dpy, window_);
  // Waits until the server has handled the request, so a query on another connection sees the
  // result at once.
  XSync(dpy, False);
}

// The id is kept after this, so tests can ask about a window that no longer exists.
void ForeignWindow::destroy() {
  auto* dpy = static_cast<Display*>(display_);
  XDestroyWindow(dpy, window_);
  XSync(dpy, False);
}

std::uint64_t active_window() {
  Connection c;
  if (c.dpy == nullptr) return 0;
  auto v = root_property(c.dpy, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return v.empty() ? 0 : v[0];
}

bool window_managed(std::uint64_t window) {
  Connection c;
  if (c.dpy == nullptr) return false;
  for (auto w : root_property(c.dpy, "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (w == window) return true;
  }
  return false;
}

bool window_viewable(std::uint64_t window) {
  Connection c;
  if (c.dpy == nullptr) return false;
  auto old = XSetErrorHandler(ignore_errors);
  XWindowAttributes attrs{};
  const bool ok = XGetWindowAttributes(c.dpy, window, &attrs) != 0 && attrs.map_state == IsViewable;
  // Brings in any pending error while the ignoring handler is installed. The handler applies to
  // the whole process, GTK included, so the old one is put back.
  XSync(c.dpy, False);
  XSetErrorHandler(old);
  return ok;
}

std::optional<std::vector<ShapeRect>> window_shape(std::uint64_t window, bool input) {
  Connection c;
  if (c.dpy == nullptr) return std::nullopt;
  const int kind = input ? ShapeInput : ShapeBounding;
  // The extents reply flags only bounding and clip shapes, so an input query goes straight to the
  // rectangles.
  if (!input) {
    int bounding = 0, clip = 0, bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    XShapeQueryExtents(c.dpy, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    if (!bounding) return std::nullopt;
  }
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(c.dpy, window, kind, &count, &ordering);
  std::vector<ShapeRect> out;
  for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects != nullptr) XFree(rects);
  return out;
}

std::optional<Geometry> window_geometry(std::uint64_t window) {
  Connection c;
  if (c.dpy == nullptr) return std::nullopt;
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(c.dpy, window, &attrs) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be the window manager's
  // frame. Translating the window's own origin gives root coordinates.
  XTranslateCoordinates(c.dpy, window, DefaultRootWindow(c.dpy), 0, 0, &x, &y, &child);
  return Geometry{x, y, attrs.width, attrs.height};
}

}  // namespace tq_test
