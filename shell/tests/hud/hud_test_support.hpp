// Test doubles for the HUD window commands: a calling window over the
// in-memory native window, and a collector of "[HUD]" lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hud_common.hpp"
#include "platform/fake_hud_window.hpp"
#include "shell_log.hpp"

namespace hud_test {

// Answers a HUD command's lookups from its own members. native_window() hands out a pointer to
// `window`, so the access must outlive its users.
class FakeAccess final : public shell::HudWindowAccess {
 public:
  explicit FakeAccess(platform::WindowId id = 7, std::uint64_t style = platform::ws::kPopup,
                      std::uint64_t exstyle = 0)
      : window(id, style, exstyle) {}

  platform::Result<platform::NativeWindowOps*> native_window() override {
    // Noted before the failure check, so a refused lookup is recorded too.
    lookups.push_back("native_window");
    if (fail_native) return platform::Error(*fail_native);
    return static_cast<platform::NativeWindowOps*>(&window);
  }
  platform::Result<double> scale_factor() override {
    lookups.push_back("scale_factor");
    if (fail_scale) return platform::Error(*fail_scale);
    return scale;
  }

  platform::FakeWindow window;
  double scale = 1.0;
  std::optional<std::string> fail_native;
  std::optional<std::string> fail_scale;
  std::vector<std::string> lookups;
};

struct Lines {
  std::vector<std::string> lines;
  // The sink points at this object, which must therefore stay in place while the sink is used. The
  // text is copied, so the view may end with the call.
  shell::LineSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// 0x80070005 is above the largest 32-bit int, so the code is held as a negative number with the
// same bits.
inline platform::Error system_failure(const char* message = "Access is denied.\r\n",
                                      std::uint32_t code = 0x80070005) {
  return platform::Error(message, static_cast<int>(code));
}

}  // namespace hud_test
