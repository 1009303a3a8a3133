// What the HUD's native window commands share: the calling window as the
// framework gives it, the physical-pixel conversion, and the texts of system
// errors and style values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hud_window.hpp"
#include "platform/result.hpp"

namespace shell {

// The framework's lookups for one window. Either may fail with the
// framework's error, whose message is then the command's answer.
class HudWindowAccess {
 public:
  virtual ~HudWindowAccess() = default;
  // The native window; owned by this object.
  virtual platform::Result<platform::NativeWindowOps*> native_window() = 0;
  // Physical pixels per logical pixel, as of now.
  virtual platform::Result<double> scale_factor() = 0;
};

// Frame styles that the HUD never carries (Win32 values).
// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
inline constexpr std::uint64_t kHudFrameStyleBits = 0x00CF0000;
// WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_CONTEXTHELP
// | WS_EX_STATICEDGE | WS_EX_APPWINDOW
inline constexpr std::uint64_t kHudFrameExStyleBits = 0x00060701;

// A logical value in physical pixels: v × scale rounded to the nearest
// integer (halves away from zero), held within the signed 32-bit range; NaN
// gives 0.
std::int32_t to_physical(double logical, double scale);
// The same rounding and saturation for a value already in physical pixels.
std::int32_t round_to_i32(double value);

// A failed system call as users read it: the system's message without
// trailing white space, a blank and the code in parentheses ("0x" and eight
// upper-case hexadecimal digits); the code alone when there is no message.
std::string system_error_text(const platform::Error& error);

// "0x" is not included: upper-case hexadecimal digits without leading zeros.
std::string hex_upper(std::uint64_t value);

// A command's error answer.
inline platform::Error command_error(std::string text) { return platform::Error(std::move(text)); }

inline const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace shell
