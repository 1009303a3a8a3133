// The HUD window's shape and frame: clipping it to a (rounded) rectangle,
// keeping frame styles away for the rest of its life, and showing or hiding
// it without activation.
//
// Thread: the UI thread that owns the window. Diagnostics are "[HUD] " lines;
// failures are answered (as the error's message), not logged.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "hud_common.hpp"
#include "shell_log.hpp"

namespace shell {

// Arguments of set_hud_window_region, in logical pixels relative to the
// window's top-left corner. `restricted` false asks for the full window (at
// the origin, no rounding); true for a sub-rectangle with rounded corners.
struct RegionRequest {
  bool show = false;
  bool hide = false;
  bool restricted = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double corner_radius = 0;
};

// The request's rectangle and corner diameter in physical pixels. The right
// and bottom edges are scaled from the logical sums, so right - left may
// differ by one from the scaled width.
struct PhysicalRegion {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t diameter = 0;
  friend bool operator==(const PhysicalRegion&, const PhysicalRegion&) = default;
};

PhysicalRegion physical_region(const RegionRequest& request, double scale);

// The window region for it: a plain rectangle when the diameter is not
// positive, otherwise rounded corners of that diameter.
platform::Region window_region(const PhysicalRegion& region);

// The answer of set_hud_window_borderless_visibility.
struct HudWindowStateSnapshot {
  bool visible = false;
  std::string style;    // "0x" + upper-case hex
  std::string exstyle;  // "0x" + upper-case hex
  std::string nonclient_policy = "use_window_style";

  nlohmann::ordered_json to_json() const;
};

// set_hud_window_region: validates, installs the frame-style guard, strips the
// frame styles, hides first when asked, sets the window region and shows
// (without activation) when asked. On failure, what earlier steps did stays.
platform::Status apply_hud_region(HudWindowAccess& window, const RegionRequest& request, const LineSink& log);

// hide_and_clear_hud_window_region: hides the window and gives it its full
// shape back. The guard stays; styles are not touched.
platform::Status hide_and_clear_hud_window_region(HudWindowAccess& window, const LineSink& log);

// set_hud_window_borderless_visibility: exactly one of show and hide. Shows
// without activation and without frame styles (hidden again if the frame
// comes back), or hides; answers the resulting state.
platform::Result<HudWindowStateSnapshot> set_hud_window_borderless_visibility(HudWindowAccess& window, bool show,
                                                                              bool hide, const LineSink& log);

// The frame-style guard, a subclass procedure (id 1, reference data 0): any
// later style change keeps all its bits but the frame bits, and rejections
// are logged to standard error; it removes itself when the window goes.
inline constexpr std::uintptr_t kHudFrameGuardId = 1;
std::intptr_t hud_frame_style_guard(platform::NativeWindowOps& window, const platform::WindowMessage& message,
                                    std::uintptr_t subclass_id, std::uintptr_t ref_data);

}  // namespace shell
