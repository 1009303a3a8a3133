// Helpers shared by the X11 window and desktop implementations.
#pragma once

// X11 headers define macros (Status, None, Bool...) that clash with our names:
// include them first and drop the ones we use ourselves.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#undef Status

#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace platform::x11 {

// HRESULT-style codes of our X11 failures.
inline constexpr std::uint32_t kInvalidWindow = 0x80070578;  // the window no longer exists
inline constexpr std::uint32_t kRequestFailed = 0x80004005;  // the X server refused a request

inline Error error(std::uint32_t code, std::string message) {
  return Error(std::move(message), static_cast<int>(code));
}

// Runs requests under GDK's X error trap; yields the X error, if any, as an
// Error whose message is the server's text for it.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() {
    if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
  }

  // Waits for the server's answer to everything sent so far.
  platform::Status finish(const char* what) {
    popped_ = true;
    const int code = gdk_x11_display_error_trap_pop(display_);
    if (code == 0) return {};
    char text[256] = {0};
    XGetErrorText(gdk_x11_display_get_xdisplay(display_), code, text, sizeof text);
    return error(kRequestFailed, std::string(what) + ": " + text);
  }

 private:
  GdkDisplay* display_;
  bool popped_ = false;
};

}  // namespace platform::x11
