// Test support: a picture of what a window's page shows, as a PNG file, for
// the screenshots kept under build/screenshots.
#pragma once

#include <chrono>
#include <filesystem>

#include "appshell/appshell.hpp"

namespace tq_test {

// What shows through where the page itself paints nothing: white, or nothing
// (the picture keeps the page's transparency).
enum class PageBackground { White, Transparent };

// Writes the visible part of the window's page to `path` (PNG), creating the
// folder. Any thread but the UI thread; waits up to `limit`.
appshell::Status save_page_png(appshell::AppHandle& app, const appshell::WebviewWindow& window,
                               const std::filesystem::path& path,
                               std::chrono::milliseconds limit = std::chrono::seconds(15),
                               PageBackground background = PageBackground::White);

}  // namespace tq_test
