// The HUD's keyboard focus (made activatable on demand and handing the
// foreground back afterwards) and the small window commands: bounds,
// position, redraw, and hiding the recording control.
//
// Thread: the UI thread that owns the windows. Coordinates and sizes are
// logical pixels; positions are screen positions of the top-left corner.
#pragma once

#include <mutex>
#include <optional>

#include "hud_common.hpp"
#include "shell_log.hpp"

namespace shell {

// The window that was in the foreground when the HUD last took the
// foreground and has not been given it back yet. One per application.
struct PreviousForegroundWindow {
  std::mutex mutex;
  std::optional<platform::WindowId> window;  // guarded by mutex
};

// set_hud_window_focusable: true remembers the foreground window, makes the
// HUD activatable and brings it forward; false makes it non-activatable and,
// while the HUD still has the foreground, hands it back to the remembered
// window if that still exists and is visible. The slot is emptied either way.
platform::Status set_hud_window_focusable(HudWindowAccess& window, platform::Desktop& desktop,
                                          PreviousForegroundWindow& previous, bool focusable, const LineSink& log);

// Brings `target` to the foreground and gives it the keyboard focus, as far
// as the system lets it; never fails.
void force_foreground_window(platform::Desktop& desktop, platform::WindowId target);

// set_hud_bounds: places and sizes the window in one step; each value is
// converted to physical pixels by itself.
platform::Status set_hud_bounds(HudWindowAccess& window, double x, double y, double width, double height);

// set_current_window_logical_position: moves the window, keeping its size.
platform::Status set_current_window_logical_position(HudWindowAccess& window, double x, double y);

// redraw_current_window: the window and its frame are invalidated and painted.
platform::Status redraw_current_window(HudWindowAccess& window);

// hide_recording_control_window: `recording_control` is the window labelled
// "recording-control", or null when it does not exist (then nothing happens).
platform::Status hide_recording_control_window(HudWindowAccess* recording_control, const LineSink& log);

}  // namespace shell
