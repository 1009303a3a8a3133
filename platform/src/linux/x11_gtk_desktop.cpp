// Desktop on X11: the foreground window is the EWMH window manager's
// _NET_ACTIVE_WINDOW; without such a window manager it is the input focus.
// Activation is requested from the window manager as a pager would (source
// indication 2), which is how a user's explicit choice reaches it.
#include "x11_gtk_internal.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/x11_hud_window.hpp"

namespace platform {

namespace {

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(GdkDisplay* display)
      : display_(GDK_DISPLAY(g_object_ref(display))), dpy_(gdk_x11_display_get_xdisplay(display)) {}
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;
  ~X11Desktop() override { g_object_unref(display_); }

  WindowId foreground_window() override {
    if (ewmh_active_window_supported()) {
      if (auto active = read_window_property(DefaultRootWindow(dpy_), atom("_NET_ACTIVE_WINDOW"))) return *active;
      return 0;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus == None || focus == PointerRoot ? 0 : focus;
  }

  bool is_window(WindowId window) override { return attributes(window).has_value(); }

  bool is_window_visible(WindowId window) override {
    auto attrs = attributes(window);
    return attrs && attrs->map_state == IsViewable;
  }

  // X has no per-thread input queues to attach.
  std::uint32_t window_thread_id(WindowId) override { return 0; }
  std::uint32_t current_thread_id() override { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }
  bool attach_thread_input(std::uint32_t, std::uint32_t, bool) override { return true; }

  bool set_foreground_window(WindowId window) override {
    if (!is_window(window)) return false;
    if (ewmh_active_window_supported()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // source indication: pager (a user's request)
      event.xclient.data.l[1] = CurrentTime;
      event.xclient.data.l[2] = static_cast<long>(foreground_window());
      XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XFlush(dpy_);
      return true;
    }
    x11::ErrorTrap trap(display_);
    XRaiseWindow(dpy_, window);
    XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
    return trap.finish("focusing a window").ok();
  }

  // Activation and focus are one step on X11 (the window manager gives the
  // activated window the input focus); set_foreground_window did both.
  bool set_active_window(WindowId window) override { return is_window(window); }
  bool set_focus(WindowId window) override { return is_window(window); }

 private:
  Atom atom(const char* name) { return gdk_x11_get_xatom_by_name_for_display(display_, name); }

  std::optional<XWindowAttributes> attributes(WindowId window) {
    if (window == 0) return std::nullopt;
    x11::ErrorTrap trap(display_);
    XWindowAttributes attrs{};
    const int ok = XGetWindowAttributes(dpy_, window, &attrs);
    if (!trap.finish("reading window attributes").ok() || ok == 0) return std::nullopt;
    return attrs;
  }

  std::optional<Window> read_window_property(Window from, Atom property) {
    x11::ErrorTrap trap(display_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(dpy_, from, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                      &data);
    std::optional<Window> value;
    if (rc == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
      value = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    if (!trap.finish("reading a window property").ok()) return std::nullopt;
    return value;
  }

  // A window manager that maintains _NET_ACTIVE_WINDOW is running (asked each
  // time: window managers come and go).
  bool ewmh_active_window_supported() {
    return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display_),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
  }

  GdkDisplay* display_;
  Display* dpy_;
};

}  // namespace

std::unique_ptr<Desktop> x11_desktop() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<X11Desktop>(display);
}

}  // namespace platform
