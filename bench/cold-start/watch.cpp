// Starts a program and measures, from just before it starts, how long until
// its window of a given title is on screen and until that window shows
// painted content (anything but one flat colour), by reading the window's
// pixels from the X server every few milliseconds. Then ends the program.
//   cold-start-watch --title T [--timeout-ms N] [--save first-paint.png] -- program [args...]
// Prints one line: "mapped_ms=<n> painted_ms=<n>" (or "timeout").
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window that went away meanwhile

pid_t window_pid(Display* d, Window w) {
  static Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  pid_t pid = -1;
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data && n == 1 && format == 32)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The viewable top-level window of `pid` with this title, or 0.
Window find_window(Display* d, pid_t pid, const std::string& title) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    char* name = nullptr;
    if (!XFetchName(d, children[i], &name) || !name) continue;
    bool match = title == name && window_pid(d, children[i]) == pid;
    XFree(name);
    if (match) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

bool grab(Display* d, Window w, Frame& f) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
  if (!image) return false;
  f.width = a.width;
  f.height = a.height;
  f.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      f.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
  XDestroyImage(image);
  return true;
}

// Painted: more than a few pixels differ from the first one (a window that
// shows nothing yet, or only a background, is one flat colour).
bool painted(const Frame& f) {
  if (f.pixels.empty()) return false;
  std::size_t differ = 0;
  for (auto p : f.pixels)
    if (p != f.pixels[0] && ++differ > 64) return true;
  return false;
}

void save_png(const Frame& f, const std::string& path) {
  std::vector<guchar> rgb(f.pixels.size() * 3);
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<guchar>(f.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<guchar>(f.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<guchar>(f.pixels[i]);
  }
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, f.width, f.height, f.width * 3,
                                           nullptr, nullptr);
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  auto until = Clock::now() + std::chrono::seconds(10);
  int status;
  while (Clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // anything of its group left behind
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string title, save;
  long timeout_ms = 60000;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--title" && i + 1 < argc) title = argv[++i];
    else if (a == "--save" && i + 1 < argc) save = argv[++i];
    else if (a == "--timeout-ms" && i + 1 < argc) timeout_ms = std::atol(argv[++i]);
  }
  if (title.empty() || i >= argc) {
    std::fprintf(stderr, "usage: cold-start-watch --title T [--timeout-ms N] [--save file.png] -- program [args...]\n");
    return 2;
  }
  // A busy server now and then refuses a connection: try again for a while.
  Display* d = XOpenDisplay(nullptr);
  for (int attempt = 0; !d && attempt < 100; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d = XOpenDisplay(nullptr);
  }
  if (!d) {
    const char* name = std::getenv("DISPLAY");
    std::string socket = name && name[0] == ':' ? std::string("/tmp/.X11-unix/X") + (name + 1) : "";
    std::fprintf(stderr, "cold-start-watch: cannot open the display %s (socket %s)\n", name ? name : "(unset)",
                 socket.empty() ? "?" : (::access(socket.c_str(), F_OK) == 0 ? "present" : "gone"));
    return 2;
  }
  XSetErrorHandler(&ignore_x_errors);

  // Its own process group, so that whatever it leaves behind can be ended.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, argv[i], nullptr, &attr, argv + i, environ) != 0) {
    std::fprintf(stderr, "cold-start-watch: cannot start %s\n", argv[i]);
    return 2;
  }
  posix_spawnattr_destroy(&attr);

  auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
  const auto until = start + std::chrono::milliseconds(timeout_ms);
  Window window = 0;
  double mapped = -1, first_paint = -1;
  Frame frame;
  while (Clock::now() < until) {
    if (!window) {
      window = find_window(d, pid, title);
      if (window) mapped = ms(Clock::now());
    }
    if (window && grab(d, window, frame) && painted(frame)) {
      first_paint = ms(Clock::now());
      break;
    }
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "cold-start-watch: the program ended before it painted\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  if (first_paint >= 0 && !save.empty()) save_png(frame, save);
  stop(pid);
  XCloseDisplay(d);
  if (first_paint < 0) {
    std::printf("timeout\n");
    return 1;
  }
  std::printf("mapped_ms=%.1f painted_ms=%.1f\n", mapped, first_paint);
  return 0;
}
