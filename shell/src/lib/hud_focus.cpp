/*
 * Carries out the HUD's focus and window commands through HudWindowAccess: a failed lookup or
 * checked native call ends the command with the error's text. Focus switching also keeps shared
 * state: enabling focus stores the window in front in PreviousForegroundWindow, and disabling it
 * takes that window out and may return the foreground to it. Both directions change the foreground
 * through force_foreground_window.
 */
#include "hud_focus.hpp"

#include <string>
#include <utility>

namespace shell {

namespace {

// Keeps the message alone; the code is not appended as system_error_text does.
platform::Status framework_error(const platform::Error& error) { return command_error(error.message); }

}  // namespace

void force_foreground_window(platform::Desktop& desktop, platform::WindowId target) {
  const platform::WindowId foreground = desktop.foreground_window();
  if (foreground == target) return;
  const std::uint32_t self = desktop.current_thread_id();
  std::uint32_t owner = 0;
  bool attached = false;
  if (foreground != 0) {
    owner = desktop.window_thread_id(foreground);
    // Windows limits which thread may change the foreground. Joining this thread's input state
    // with that of the foreground window's thread helps the three calls below succeed. No join is
    // made when that thread is this one or unknown (0).
    if (owner != 0 && owner != self) attached = desktop.attach_thread_input(self, owner, true);
  }
  // Refusals are the system's to make; nothing is retried or reported.
  (void)desktop.set_foreground_window(target);
  (void)desktop.set_active_window(target);
  (void)desktop.set_focus(target);
  // Undone only if the join succeeded; left in place, the two threads would go on sharing their
  // input state.
  if (attached) (void)desktop.attach_thread_input(self, owner, false);
}

platform::Status set_hud_window_focusable(HudWindowAccess& window, platform::Desktop& desktop,
                                          PreviousForegroundWindow& previous, bool focusable, const LineSink& log) {
  auto native = window.native_window();
  if (!native) return framework_error(native.error());
  platform::NativeWindowOps& ops = **native;
  const platform::WindowId hud = ops.id();
  const std::uint64_t exstyle = ops.get_long(platform::kGwlExStyle);

  if (focusable) {
    // Read before the HUD comes forward, or the HUD itself would be found. If the HUD is already
    // in front, the slot keeps the window stored earlier.
    const platform::WindowId foreground = desktop.foreground_window();
    if (foreground != 0 && foreground != hud) {
      std::lock_guard lock(previous.mutex);
      previous.window = foreground;
    }
  }

  const std::uint64_t target =
      focusable ? (exstyle & ~platform::ws_ex::kNoActivate) : (exstyle | platform::ws_ex::kNoActivate);
  if (target != exstyle) {
    ops.set_long(platform::kGwlExStyle, target);
    using namespace platform::swp;
    // Windows caches frame data, so the new style word needs kFrameChanged to take full effect. On
    // failure the command ends before the foreground is changed, and the new style stays.
    if (auto refreshed = ops.set_window_pos(0, 0, 0, 0, kNoSize | kNoMove | kNoZOrder | kNoActivate | kFrameChanged);
        !refreshed) {
      return command_error(system_error_text(refreshed.error()));
    }
  }

  if (focusable) {
    force_foreground_window(desktop, hud);
  } else {
    std::lock_guard lock(previous.mutex);
    // Emptied before the checks, so a window that is gone or hidden is not tried again by a later
    // call.
    const std::optional<platform::WindowId> remembered = std::exchange(previous.window, std::nullopt);
    // Handed back only while the HUD still has the foreground: a user who
    // has moved elsewhere keeps their choice.
    if (remembered && desktop.is_window(*remembered) && desktop.is_window_visible(*remembered) &&
        desktop.foreground_window() == hud) {
      force_foreground_window(desktop, *remembered);
    }
  }

  log(std::string("[HUD] native focusable applied focusable=") + bool_text(focusable));
  return {};
}

platform::Status set_hud_bounds(HudWindowAccess& window, double x, double y, double width, double height) {
  auto scale = window.scale_factor();
  if (!scale) return framework_error(scale.error());
  auto native = window.native_window();
  if (!native) return framework_error(native.error());
  const double s = *scale;
  using namespace platform::swp;
  // Position and size are rounded separately: x 10 and width 10 at scale 1.25 give 13 and 13,
  // which puts the right edge at 26, though 20 × 1.25 is 25.
  if (auto placed = (*native)->set_window_pos(to_physical(x, s), to_physical(y, s), to_physical(width, s),
                                              to_physical(height, s), kNoZOrder | kNoActivate);
      !placed) {
    return command_error(system_error_text(placed.error()));
  }
  return {};
}

platform::Status set_current_window_logical_position(HudWindowAccess& window, double x, double y) {
  auto scale = window.scale_factor();
  if (!scale) return framework_error(scale.error());
  auto native = window.native_window();
  if (!native) return framework_error(native.error());
  using namespace platform::swp;
  if (auto moved = (*native)->set_window_pos(to_physical(x, *scale), to_physical(y, *scale), 0, 0,
                                             kNoSize | kNoZOrder | kNoActivate);
      !moved) {
    return command_error(system_error_text(moved.error()));
  }
  return {};
}

platform::Status redraw_current_window(HudWindowAccess& window) {
  auto native = window.native_window();
  if (!native) return framework_error(native.error());
  using namespace platform::rdw;
  // kUpdateNow has the painting done before the call returns, instead of leaving it to a later
  // paint message.
  if (auto drawn = (*native)->redraw(kInvalidate | kErase | kAllChildren | kUpdateNow | kFrame); !drawn) {
    return command_error("current window redraw failed: " + system_error_text(drawn.error()));
  }
  return {};
}

platform::Status hide_recording_control_window(HudWindowAccess* recording_control, const LineSink& log) {
  if (recording_control == nullptr) return {};
  auto native = recording_control->native_window();
  if (!native) return framework_error(native.error());
  (*native)->show_window(platform::ShowCommand::Hide);
  log("[HUD] dedicated recording control hidden before main claim");
  return {};
}

}  // namespace shell
