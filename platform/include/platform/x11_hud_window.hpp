// The X11 (GTK 3) implementation of the native window operations.
//
// Style words are emulated on GTK state: WS_CAPTION <-> decorated,
// WS_THICKFRAME <-> resizable, WS_VISIBLE <- shown (read only),
// WS_EX_NOACTIVATE <-> not accept-focus, WS_EX_APPWINDOW <-> not skip-taskbar,
// WS_EX_TOPMOST <-> keep-above; other bits are kept as written. Changes made
// to those GTK properties by anyone (the framework included) are offered to
// the window's subclass chain as WM_STYLECHANGING, and a rewritten value is
// applied back, so a subclass can veto frame styles whoever sets them.
// Regions are XShape rectangles (bounding and input) in physical pixels; the
// foreground is EWMH _NET_ACTIVE_WINDOW (the input focus without a window
// manager).
#pragma once

#include <memory>
#include <vector>

#include "platform/hud_window.hpp"

typedef struct _GtkWindow GtkWindow;  // NOLINT(modernize-use-using): GTK's own spelling

namespace platform {

// Operations on a GTK toplevel; realizes it when needed. Null when the
// window is not on an X11 display. Holds a reference on the window.
std::unique_ptr<NativeWindowOps> x11_window_ops(GtkWindow* window);

// The desktop of GDK's default display; null when it is not X11.
std::unique_ptr<Desktop> x11_desktop();

// The rows of a region as rectangles, top to bottom, rows with equal extents
// merged (what XShape receives), limited to `clip`. A rounded rectangle's
// corners are quarter ellipses of the corner diameter (capped at the smaller
// side); a pixel belongs to the shape when its centre lies inside.
std::vector<RegionRect> region_spans(const Region& region, const RegionRect& clip);

}  // namespace platform
