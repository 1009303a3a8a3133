/*
 * Brings the HUD window into a frameless, clipped state by editing its style words, region and
 * visibility. A region request is validated before the window is touched, then scaled to physical
 * pixels and set as a platform region. The guard that apply_hud_region installs filters later
 * style changes, while set_hud_window_borderless_visibility strips the frame bits itself and
 * checks the result after showing. A hide comes before the other window changes of its command,
 * apart from the guard and first strip, and a show comes after them. A checked native call that
 * fails ends the command and leaves the earlier steps in place.
 */
#include "hud_region.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

namespace {

constexpr const char* kShowAndHide = "HUD window cannot be shown and hidden in one mutation";
constexpr const char* kInvalidRegion = "HUD window region must be finite, non-empty, and have a valid corner radius";
constexpr const char* kNotFullWindow = "Full HUD window region must start at the window origin and be rectangular";
constexpr const char* kNotOneAction = "HUD borderless visibility mutation requires exactly one action";

// Clears the frame bits and keeps the rest: 0x16CF0000 becomes 0x16000000.
std::uint64_t strip_style(std::uint64_t style) { return style & ~kHudFrameStyleBits; }
std::uint64_t strip_exstyle(std::uint64_t exstyle) { return exstyle & ~kHudFrameExStyleBits; }

std::string hex(std::uint64_t value) { return "0x" + hex_upper(value); }

std::string lower_hex(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(value));
  return buf;
}

platform::Status validate(const RegionRequest& r) {
  if (r.show && r.hide) return command_error(kShowAndHide);
  // Tested by itself because ordered comparisons with NaN are false, so a NaN would slip through
  // the range tests below.
  const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                      std::isfinite(r.height) && std::isfinite(r.corner_radius);
  // The radius may reach half the shorter side: a 100 × 40 region allows 20 and refuses 20.5.
  if (!finite || r.corner_radius < 0 || r.width <= 0 || r.height <= 0 ||
      r.corner_radius > std::min(r.width, r.height) * 0.5) {
    return command_error(kInvalidRegion);
  }
  if (!r.restricted && (r.x != 0 || r.y != 0 || r.corner_radius != 0)) return command_error(kNotFullWindow);
  return {};
}

// The frame refresh: SetWindowPos with only SWP_FRAMECHANGED's effect.
platform::Status refresh_window_frame(platform::NativeWindowOps& ops) {
  using namespace platform::swp;
  return ops.set_window_pos(0, 0, 0, 0, kNoSize | kNoMove | kNoZOrder | kNoActivate | kFrameChanged);
}

HudWindowStateSnapshot snapshot(bool visible, std::uint64_t style, std::uint64_t exstyle) {
  return HudWindowStateSnapshot{visible, hex(style), hex(exstyle), "use_window_style"};
}

}  // namespace

// The edges are rounded, not the width: x 10 and width 10 at scale 1.25 give left 13 and right 25,
// so 12 pixels, though 12.5 alone would round to 13. The radius is doubled before rounding: 5
// gives 12.5 and so 13, where doubling a rounded 6 would give 12.
PhysicalRegion physical_region(const RegionRequest& r, double scale) {
  return PhysicalRegion{
      to_physical(r.x, scale),
      to_physical(r.y, scale),
      to_physical(r.x + r.width, scale),
      to_physical(r.y + r.height, scale),
      to_physical(r.corner_radius + r.corner_radius, scale),
  };
}

platform::Region window_region(const PhysicalRegion& p) {
  platform::Region region;
  region.rect = {p.left, p.top, p.right, p.bottom};
  // A small radius can vanish in rounding: 0.2 at scale 1 gives diameter 0, and the corners stay
  // square.
  if (p.diameter > 0) {
    region.shape = platform::Region::Shape::RoundedRectangle;
    region.corner_diameter = p.diameter;
  }
  return region;
}

nlohmann::ordered_json HudWindowStateSnapshot::to_json() const {
  // ordered_json keeps insertion order, so the keys are written in the order set here.
  nlohmann::ordered_json j;
  j["visible"] = visible;
  j["style"] = style;
  j["exstyle"] = exstyle;
  j["nonclient_policy"] = nonclient_policy;
  return j;
}

platform::Status apply_hud_region(HudWindowAccess& window, const RegionRequest& request, const LineSink& log) {
  if (auto valid = validate(request); !valid) return valid;

  auto native = window.native_window();
  if (!native) return command_error(native.error().message);
  platform::NativeWindowOps& ops = **native;

  // The guard goes on before the style words are stripped, so these writes and later ones already
  // pass through it.
  if (auto installed = ops.set_subclass(&hud_frame_style_guard, kHudFrameGuardId, 0); !installed) {
    return command_error(system_error_text(installed.error()));
  }
  // Both words are written back even when nothing changes.
  ops.set_long(platform::kGwlStyle, strip_style(ops.get_long(platform::kGwlStyle)));
  ops.set_long(platform::kGwlExStyle, strip_exstyle(ops.get_long(platform::kGwlExStyle)));
  log("[HUD] frame style guard installed");

  if (request.hide) {
    ops.show_window(platform::ShowCommand::Hide);
    log("[HUD] native window hidden before region installation");
  }

  if (auto policy = ops.set_nonclient_policy_use_window_style(); !policy) {
    return command_error("HUD region nonclient policy restore failed: " + system_error_text(policy.error()));
  }

  // Read again, as the word may have changed since the strip above; the frame is refreshed only if
  // frame bits are found now.
  const std::uint64_t style = ops.get_long(platform::kGwlStyle);
  const std::uint64_t target = strip_style(style);
  log("[HUD] native region requested show=" + std::string(bool_text(request.show)) +
      " hide=" + bool_text(request.hide) + " restricted=" + bool_text(request.restricted) +
      " style_before=" + hex(style) + " style_target=" + hex(target));
  if (target != style) {
    ops.set_long(platform::kGwlStyle, target);
    if (auto refreshed = refresh_window_frame(ops); !refreshed) {
      return command_error(system_error_text(refreshed.error()));
    }
    log("[HUD] native frame stripped style_after=" + hex(ops.get_long(platform::kGwlStyle)));
  }

  // Asked for just before the conversion, since the scale can change while the window lives. If
  // the lookup fails, a window hidden above stays hidden.
  auto scale = window.scale_factor();
  if (!scale) return command_error(scale.error().message);

  const platform::Region region = window_region(physical_region(request, *scale));
  if (auto set = ops.set_window_region(region); !set) return command_error(system_error_text(set.error()));

  if (request.show) {
    ops.show_window(platform::ShowCommand::ShowNoActivate);
    log("[HUD] native window shown after region installation");
  }
  return {};
}

platform::Status hide_and_clear_hud_window_region(HudWindowAccess& window, const LineSink& log) {
  auto native = window.native_window();
  if (!native) return command_error(native.error().message);
  platform::NativeWindowOps& ops = **native;

  // Hidden first, because clearing the region of a visible window would briefly show its full
  // rectangle.
  ops.show_window(platform::ShowCommand::Hide);
  if (auto cleared = ops.clear_window_region(); !cleared) return command_error(system_error_text(cleared.error()));
  if (auto policy = ops.set_nonclient_policy_use_window_style(); !policy) {
    return command_error(system_error_text(policy.error()));
  }
  log("[HUD] native window hidden region cleared nonclient_policy=use_window_style for Appshell presentation");
  return {};
}

platform::Result<HudWindowStateSnapshot> set_hud_window_borderless_visibility(HudWindowAccess& window, bool show,
                                                                              bool hide, const LineSink& log) {
  // One comparison refuses both bad cases, both true and both false.
  if (show == hide) return command_error(kNotOneAction);

  auto native = window.native_window();
  if (!native) return command_error(native.error().message);
  platform::NativeWindowOps& ops = **native;

  if (hide) {
    ops.show_window(platform::ShowCommand::Hide);
    if (auto policy = ops.set_nonclient_policy_use_window_style(); !policy) {
      return command_error("HUD borderless nonclient policy restore failed: " + system_error_text(policy.error()));
    }
    // The answer reports the words as found, frame bits included, since the hide branch strips
    // nothing.
    const std::uint64_t style = ops.get_long(platform::kGwlStyle);
    const std::uint64_t exstyle = ops.get_long(platform::kGwlExStyle);
    const bool visible = ops.is_visible();
    log("[HUD] native borderless window hidden visible=" + std::string(bool_text(visible)) + " style=" + hex(style) +
        " exstyle=" + hex(exstyle));
    return snapshot(visible, style, exstyle);
  }

  if (auto policy = ops.set_nonclient_policy_use_window_style(); !policy) {
    return command_error("HUD borderless nonclient policy restore failed: " + system_error_text(policy.error()));
  }
  const std::uint64_t style = ops.get_long(platform::kGwlStyle);
  const std::uint64_t exstyle = ops.get_long(platform::kGwlExStyle);
  const std::uint64_t style_target = strip_style(style);
  const std::uint64_t exstyle_target = strip_exstyle(exstyle);
  log("[HUD] native borderless show style_before=" + hex(style) + " style_target=" + hex(style_target) +
      " exstyle_before=" + hex(exstyle) + " exstyle_target=" + hex(exstyle_target));
  // One word being off is enough to write both and refresh once; otherwise the frame is left
  // alone.
  if (style_target != style || exstyle_target != exstyle) {
    ops.set_long(platform::kGwlStyle, style_target);
    ops.set_long(platform::kGwlExStyle, exstyle_target);
    if (auto refreshed = refresh_window_frame(ops); !refreshed) {
      return command_error(system_error_text(refreshed.error()));
    }
  }

  ops.show_window(platform::ShowCommand::ShowNoActivate);

  // Read back after the show, because style changes may arrive with it and this function does not
  // install the guard itself.
  const std::uint64_t style_after = ops.get_long(platform::kGwlStyle);
  const std::uint64_t exstyle_after = ops.get_long(platform::kGwlExStyle);
  const bool visible = ops.is_visible();
  const bool holds = (exstyle_after & kHudFrameExStyleBits) == 0 && (style_after & kHudFrameStyleBits) == 0 && visible;
  if (holds) {
    log("[HUD] native borderless window shown visible=true style=" + hex(style_after) + " exstyle=" +
        hex(exstyle_after) + " nonclient_policy=use_window_style");
    return snapshot(true, style_after, exstyle_after);
  }

  ops.show_window(platform::ShowCommand::Hide);
  // The expected values are the found ones without frame bits, not the targets computed earlier: a
  // found 0x94C00000 is reported with 0x94000000. If both pairs are equal, the window failed the
  // check by not being visible.
  const std::string detail = "visible=" + std::string(bool_text(visible)) + " style=" + hex(style_after) +
                             " expected=" + hex(strip_style(style_after)) + " exstyle=" + hex(exstyle_after) +
                             " expected_exstyle=" + hex(strip_exstyle(exstyle_after));
  log("[HUD] native borderless invariant failed " + detail);
  return command_error("HUD borderless invariant failed after native show " + detail);
}

// Every path ends in def_subclass_proc, so the handlers below still get each message. No LineSink
// reaches this procedure, hence the direct write to standard error.
std::intptr_t hud_frame_style_guard(platform::NativeWindowOps& window, const platform::WindowMessage& message,
                                    std::uintptr_t subclass_id, std::uintptr_t /*ref_data*/) {
  switch (message.msg) {
    case platform::kWmStyleChanging: {
      if (message.style == nullptr) break;
      const std::uint32_t proposed = message.style->style_new;
      std::uint32_t applied = proposed;
      if (message.wparam == platform::kGwlStyle) {
        // The mask is the 32-bit complement of kHudFrameStyleBits written out, so the two must
        // change together.
        applied = proposed & 0xFF30FFFFu;
      } else if (message.wparam == platform::kGwlExStyle) {
        applied = proposed & ~static_cast<std::uint32_t>(kHudFrameExStyleBits);
      }
      if (applied != proposed) {
        write_stderr_line("[HUD] frame style rejected index=" + std::to_string(message.wparam) +
                          " proposed=" + lower_hex(proposed) + " applied=" + lower_hex(applied));
      }
      // Written into the message's own structure before it is passed on, so the default handling
      // sees the filtered style.
      message.style->style_new = applied;
      return window.def_subclass_proc(message);
    }
    case platform::kWmNcActivate: {
      // The default handling must not repaint the frame for the change.
      platform::WindowMessage passed = message;
      // Set in a copy because the message is const; wparam goes on unchanged, so the activation
      // itself still takes place.
      passed.lparam = -1;
      return window.def_subclass_proc(passed);
    }
    case platform::kWmNcDestroy:
      // This is the last message a window receives, so the subclass has to come off here. The
      // procedure and id together name the entry to remove.
      window.remove_subclass(&hud_frame_style_guard, subclass_id);
      return window.def_subclass_proc(message);
    default:
      break;
  }
  return window.def_subclass_proc(message);
}

}  // namespace shell
