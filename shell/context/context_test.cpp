// The compiled-in context holds the shell's identity, its eight windows with
// their sizes and flags, the one capability and the updater configuration.
#include <gtest/gtest.h>

#include <map>

#include "build_app_context.hpp"

namespace {

// Holds the expected values that differ between windows. What the eight share (hidden,
// undecorated, not resizable and so on) is asserted once in the loop below, so a window that
// departs from it needs a new field here.
struct Row {
  const char* label;
  const char* url;
  const char* title;
  double width, height;
  bool center, focusable, transparent, always_on_top, skip_taskbar, shadow;
};

// Rows are matched to ctx->windows by index, not by label, so the order here must be the order of
// the built context. The capability test below also walks this table for its labels.
const Row kWindows[] = {
    {"main", "index.html", "Talvenquirrel", 957, 680, true, true, false, false, false, true},
    {"hud", "/hud", "", 160, 80, false, false, true, true, true, false},
    {"recording-control", "/recording-control", "", 84, 40, false, false, true, true, true, false},
    {"snap-guide", "/snap-guide", "", 1, 1, false, false, true, true, true, false},
    {"popup-review", "/popup/review", "", 432, 520, true, true, true, true, true, false},
    {"popup-update", "/popup/update", "", 412, 480, true, true, true, true, true, false},
    {"popup-eula", "/popup/eula", "", 600, 680, true, true, true, true, true, false},
    {"popup-error", "/popup/error", "", 412, 320, true, true, true, true, true, false},
};

TEST(AppContext, IdentityAndTheWindowTable) {
  auto ctx = build_app_context();
  // An ASSERT rather than an EXPECT, because the lines after it dereference ctx and must not run
  // on an error.
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  EXPECT_EQ(ctx->package.identifier, "com.talvenquirrel.app");
  EXPECT_EQ(ctx->package.product_name, "Talvenquirrel");
  EXPECT_EQ(ctx->package.version, "1.6.2");
  EXPECT_FALSE(ctx->content_security_policy.has_value());
  // Has to stop the test on a mismatch: the loop indexes ctx->windows up to the table's length and
  // would read past the end of a shorter list.
  ASSERT_EQ(ctx->windows.size(), std::size(kWindows));
  for (std::size_t i = 0; i < std::size(kWindows); ++i) {
    const auto& row = kWindows[i];
    const auto& w = ctx->windows[i];
    // Adds the window's label to failures inside the loop, which would otherwise show only the two
    // differing values.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(w.label, row.label);
    EXPECT_EQ(w.url, row.url);
    EXPECT_EQ(w.title, row.title);
    EXPECT_DOUBLE_EQ(w.width, row.width);
    EXPECT_DOUBLE_EQ(w.height, row.height);
    EXPECT_EQ(w.center, row.center);
    EXPECT_EQ(w.focusable, row.focusable);
    EXPECT_EQ(w.transparent, row.transparent);
    EXPECT_EQ(w.always_on_top, row.always_on_top);
    EXPECT_EQ(w.skip_taskbar, row.skip_taskbar);
    EXPECT_EQ(w.shadow, row.shadow);
    // Common to all eight.
    EXPECT_TRUE(w.create);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.maximizable && w.minimizable && w.closable && w.focus && w.drag_drop_enabled);
    EXPECT_FALSE(w.fullscreen || w.maximized);
    EXPECT_FALSE(w.x || w.y || w.min_width || w.min_height || w.max_width || w.max_height);
  }
  // Icons: the 16 x 16 default window icon and the application icon, as PNG.
  ASSERT_GE(ctx->default_window_icon_png.size(), 24u);
  // Reads a big-endian 32-bit number, the byte order PNG uses: 00 00 00 10 gives 16. In a PNG, 8
  // signature bytes, a 4-byte chunk length and the 4 letters IHDR come first, so the width starts
  // at offset 16.
  auto be32 = [](const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
  EXPECT_EQ(be32(ctx->default_window_icon_png.data() + 16), 16);
  // The height fills bytes 20 to 23, which is why at least 24 bytes are required above.
  EXPECT_EQ(be32(ctx->default_window_icon_png.data() + 20), 16);
  EXPECT_FALSE(ctx->app_icon_png.empty());
  EXPECT_NE(ctx->assets.find("/index.html"), nullptr);
}

TEST(AppContext, OneCapabilityWithTheGrantedCommandsAndNothingOfTheUpdater) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok());
  const auto& cap = ctx->capability;
  EXPECT_EQ(cap.identifier, "default");
  EXPECT_EQ(cap.windows.size(), 8u);
  std::map<std::string, int> per_plugin;
  // Commands read "plugin|command", and the text before the bar is the key. A new key starts at
  // zero, so the first increment makes it 1.
  for (const auto& c : cap.commands) ++per_plugin[c.substr(0, c.find('|'))];
  // The whole map is compared, so a plugin too many fails just as a missing one does. A newly
  // granted command needs its plugin's count raised here and the total below.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
                                                     {"resources", 1}, {"tray", 11}, {"webview", 5}, {"window", 38},
                                                     {"autostart", 3}, {"dialog", 3}, {"fs", 4}, {"opener", 1},
                                                     {"process", 2}, {"shell", 1}}));
  EXPECT_EQ(cap.commands.size(), 115u);
  for (const auto& row : kWindows) {
    // Asked once per label, since a grant depends on the window as well as the command.
    EXPECT_TRUE(cap.grants(row.label, "window", "set_focus")) << row.label;
    EXPECT_TRUE(cap.grants(row.label, "window", "set_ignore_cursor_events")) << row.label;
    EXPECT_FALSE(cap.grants(row.label, "updater", "check")) << row.label;
  }
}

TEST(AppContext, BundleAndUpdaterConfiguration) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx->bundle["type"], "nsis");
  EXPECT_EQ(ctx->bundle["licence_file"], "resources/EULA.txt");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ctx->bundle["side_programs"], (appshell::Json{"binaries/talvenquirrel-engine", "binaries/llama-server"}));
  EXPECT_EQ(ctx->bundle["icons"], (appshell::Json{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                  "icons/icon.icns", "icons/icon.ico"}));
  const auto& updater = ctx->plugins["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // 12 is the length of "/latest.json"; change the two together.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  std::string pubkey = updater["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(ctx->plugins.size(), 1u);  // the other plugins run with their defaults
}

}  // namespace
