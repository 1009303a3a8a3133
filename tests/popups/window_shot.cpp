/*
 * Finds a process's window on an X display, reads its pixels into straight RGBA bytes and writes
 * them out as a PNG. The lookup returns a plain window id, which the reading step takes on a
 * display connection of its own, so no Xlib state outlives a call. The pixel buffer then links
 * reading and saving: four bytes per pixel, rows from top to bottom with no padding. Failures come
 * back as an empty optional or false.
 */
#include "window_shot.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tq_e2e {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Gives an empty result when the property is missing or unreadable, which the caller's comparison
// with the owner treats as no match.
std::optional<pid_t> pid_of(Display* dpy, Window w, Atom wm_pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* prop = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(dpy, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &prop) == Success &&
      prop != nullptr && count == 1) {
    // Xlib hands back format 32 items as an array of unsigned long, even where long has 64 bits,
    // so the cast must not be to a 32-bit type.
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(prop));
  }
  if (prop) XFree(prop);
  return pid;
}

// The lowest set bit's position and the width of a colour mask.
int shift_of(unsigned long mask) {
  // For a mask of 0xff0000 this counts to 16. A zero mask gives 0, as the loop would otherwise
  // never meet a set bit.
  int s = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

std::optional<unsigned long> viewable_window_of_size(const std::string& display, pid_t owner, int width, int height) {
  DisplayPtr dpy(XOpenDisplay(display.c_str()));
  if (!dpy) return std::nullopt;
  // True means the atom is not created: if it does not exist yet, no window can carry the property
  // and the search ends here.
  const Atom wm_pid = XInternAtom(dpy.get(), "_NET_WM_PID", True);
  if (wm_pid == None) return std::nullopt;
  std::vector<Window> pending{DefaultRootWindow(dpy.get())};
  // Searches breadth first through three levels below the root, since a window manager may put a
  // client window inside its own frame. The root itself is not tested, and a match nearer to it
  // wins.
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<Window> next;
    for (Window w : pending) {
      Window root_ret, parent_ret;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy.get(), w, &root_ret, &parent_ret, &children, &n)) continue;
      for (unsigned int i = 0; i < n; ++i) next.push_back(children[i]);
      if (children) XFree(children);
    }
    for (Window w : next) {
      if (pid_of(dpy.get(), w, wm_pid) != owner) continue;
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy.get(), w, &attrs) && attrs.map_state == IsViewable && attrs.width == width &&
          attrs.height == height) {
        return static_cast<unsigned long>(w);
      }
    }
    pending = std::move(next);
  }
  return std::nullopt;
}

std::size_t WindowPixels::visible_pixels() const {
  std::size_t n = 0;
  // Alpha is the fourth byte of each pixel, hence the start at 3.
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] != 0 ? 1 : 0;
  return n;
}

std::optional<WindowPixels> read_window(const std::string& display, unsigned long window) {
  DisplayPtr dpy(XOpenDisplay(display.c_str()));
  if (!dpy) return std::nullopt;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy.get(), window, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(dpy.get(), window, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  // Only a 32-bit deep window has its top byte read as alpha; others get 255 throughout.
  const bool alpha = attrs.depth == 32;
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  WindowPixels out;
  out.width = attrs.width;
  out.height = attrs.height;
  out.rgba.resize(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height) * 4);
  std::size_t at = 0;
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      auto r = static_cast<unsigned>((p & image->red_mask) >> rs);
      auto g = static_cast<unsigned>((p & image->green_mask) >> gs);
      auto b = static_cast<unsigned>((p & image->blue_mask) >> bs);
      const unsigned a = alpha ? static_cast<unsigned>((p >> 24) & 0xff) : 255U;
      // The window holds premultiplied colour; the file wants it straight.
      if (alpha && a != 0 && a != 255) {
        // With a = 128, a stored 64 becomes 64 * 255 / 128 = 127. Alpha 0 is left out because it
        // would divide by zero, and the cap stops a colour above its alpha from wrapping in the
        // byte.
        r = std::min(255U, r * 255U / a);
        g = std::min(255U, g * 255U / a);
        b = std::min(255U, b * 255U / a);
      }
      out.rgba[at++] = static_cast<std::uint8_t>(r);
      out.rgba[at++] = static_cast<std::uint8_t>(g);
      out.rgba[at++] = static_cast<std::uint8_t>(b);
      out.rgba[at++] = static_cast<std::uint8_t>(a);
    }
  }
  XDestroyImage(image);
  return out;
}

bool save_png(const WindowPixels& pixels, const std::filesystem::path& file) {
  if (pixels.width <= 0 || pixels.height <= 0) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixels.width, pixels.height);
  if (pixbuf == nullptr) return false;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* out = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t row = static_cast<std::size_t>(pixels.width) * 4;
  for (int y = 0; y < pixels.height; ++y) {
    // Copied row by row because the pixbuf's stride may be longer than width * 4.
    std::copy_n(pixels.rgba.data() + static_cast<std::size_t>(y) * row, row, out + static_cast<std::ptrdiff_t>(y) * stride);
  }
  std::error_code ec;
  // An error here is not reported by itself; the result of the save decides what is returned.
  std::filesystem::create_directories(file.parent_path(), ec);
  const bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) == TRUE;
  g_object_unref(pixbuf);
  return ok;
}

}  // namespace tq_e2e
