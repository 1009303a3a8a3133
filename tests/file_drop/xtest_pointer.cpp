/*
 * Queues fake input through XTest and flushes it with XSync in each call, while down_ carries the
 * button state to the destructor.
 */
#include "xtest_pointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tq_test {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

// Null if the display can't be opened; move, button and escape need ok() to hold first.
XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {}

XTestPointer::~XTestPointer() {
  if (!display_) return;
  if (down_) button(false);
  XCloseDisplay(dpy(display_));
}

void XTestPointer::move(int x, int y) {
  // Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(dpy(display_), -1, x, y, CurrentTime);
  XSync(dpy(display_), False);
}

void XTestPointer::button(bool down) {
  down_ = down;
  XTestFakeButtonEvent(dpy(display_), 1, down ? True : False, CurrentTime);
  XSync(dpy(display_), False);
}

void XTestPointer::escape() {
  // XTest takes keycodes, which depend on the server's keyboard mapping.
  const KeyCode code = XKeysymToKeycode(dpy(display_), XK_Escape);
  XTestFakeKeyEvent(dpy(display_), code, True, CurrentTime);
  XTestFakeKeyEvent(dpy(display_), code, False, CurrentTime);
  XSync(dpy(display_), False);
}

}  // namespace tq_test
