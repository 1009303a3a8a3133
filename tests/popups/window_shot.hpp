// Finding a shell window by its size and saving what it shows, for tests of
// windows without a title (the popups). Kept apart from the HTTP client:
// Xlib's macros clash with its names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tq_e2e {

// A viewable top-level window of process `owner` on `display`, exactly
// `width` x `height` pixels; its id.
std::optional<unsigned long> viewable_window_of_size(const std::string& display, pid_t owner, int width, int height);

// What a window shows: straight (not premultiplied) RGBA rows, width x height.
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const WindowPixels&) const = default;
  // Pixels that are not fully transparent.
  std::size_t visible_pixels() const;
};

// The window's pixels (with its transparency when it has an alpha channel);
// nullopt when the window cannot be read.
std::optional<WindowPixels> read_window(const std::string& display, unsigned long window);

bool save_png(const WindowPixels& pixels, const std::filesystem::path& file);

}  // namespace tq_e2e
