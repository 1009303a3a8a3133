// The Win32 implementation of the native window operations: the window's own
// style words, a real window region, SetWindowSubclass for the subclass chain
// (each of our subclass procedures runs behind one system subclass of its
// own, so the system's chain and ours are the same chain), and the desktop's
// foreground calls.
#pragma once

#include <memory>

#include "platform/hud_window.hpp"

namespace platform {

// Operations on a window (an HWND). Null for a handle that is no window.
std::unique_ptr<NativeWindowOps> win32_window_ops(void* hwnd);

// The desktop of the calling thread's window station.
std::unique_ptr<Desktop> win32_desktop();

}  // namespace platform
