// The X side of the harness, apart from the rest: Xlib's macros clash with
// the HTTP client's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "shell_harness.hpp"

namespace tq_e2e {

// Walks the window tree from the root, level by level and three levels deep, because a window
// manager may have put the client window inside a frame of its own. A window counts when its
// _NET_WM_PID equals the owner, its name equals the title exactly and it is viewable.
bool Desktop::window_viewable(pid_t owner, const std::string& title) {
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) return false;
  const Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", True);
  bool found = false;
  std::vector<Window> pending{DefaultRootWindow(dpy)};
  for (int depth = 0; depth < 3 && !found; ++depth) {
    std::vector<Window> next;
    for (Window w : pending) {
      Window root_ret, parent_ret;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &n)) continue;
      for (unsigned int i = 0; i < n; ++i) {
        next.push_back(children[i]);
        if (wm_pid == None) continue;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* prop = nullptr;
        bool ours = false;
        if (XGetWindowProperty(dpy, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &prop) == Success &&
            prop != nullptr && count == 1) {
          // Xlib returns format-32 data as an array of longs, so the value is read as unsigned
          // long, which is eight bytes on 64-bit Linux.
          ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(prop)) == owner;
        }
        if (prop) XFree(prop);
        if (!ours) continue;
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name != nullptr) {
          XWindowAttributes attrs;
          // IsViewable also needs the ancestors mapped, so a window inside an unmapped frame does
          // not count.
          if (title == name && XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable) {
            found = true;
          }
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    pending = std::move(next);
  }
  XCloseDisplay(dpy);
  return found;
}

}  // namespace tq_e2e
