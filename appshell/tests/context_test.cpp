/*
 * Parses manifests and capabilities from JSON and checks both what is read and what is refused.
 * One valid manifest serves as the base: the first test reads it as it stands, and the second
 * applies one edit per case and expects a matching error. That order of ideas matters, because a
 * refusal only says something about the edit while the unedited base is accepted. The last test
 * covers the capability on its own, first its grants and then malformed texts.
 */
#include <gtest/gtest.h>

#include "appshell/context.hpp"

namespace appshell {
namespace {

// Returns a new value on each call, so a caller may edit its copy freely. The two windows set
// different members, which lets the defaults be checked on whichever one leaves a member out.
Json base_manifest() {
  return Json::parse(R"({
    "identifier": "com.example.app",
    "product_name": "Example",
    "version": "1.6.2",
    "windows": [
      {"label": "main", "url": "index.html", "title": "Example", "width": 957, "height": 680, "center": true,
       "visible": false, "decorations": false, "resizable": false},
      {"label": "hud", "url": "/hud", "width": 160, "height": 80, "focusable": false, "transparent": true,
       "always_on_top": true, "skip_taskbar": true, "shadow": false}
    ],
    "security": {"content_security_policy": null, "capabilities": ["default"], "page_global_api": false},
    "plugins": {"updater": {"endpoints": ["https://example.invalid/latest.json"]}}
  })");
}

TEST(Manifest, ReadsIdentityWindowsAndPlugins) {
  auto ctx = parse_manifest(base_manifest());
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  EXPECT_EQ(ctx->package.identifier, "com.example.app");
  EXPECT_EQ(ctx->package.version, "1.6.2");
  // Fatal on mismatch, since both elements are indexed below.
  ASSERT_EQ(ctx->windows.size(), 2u);
  const auto& main = ctx->windows[0];
  EXPECT_EQ(main.title, "Example");
  EXPECT_DOUBLE_EQ(main.width, 957);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.resizable);
  // The first window does not mention `focusable`, so this is the default, as `visible` is for the
  // second.
  EXPECT_TRUE(main.focusable);
  const auto& hud = ctx->windows[1];
  EXPECT_FALSE(hud.focusable);
  EXPECT_TRUE(hud.transparent);
  EXPECT_TRUE(hud.always_on_top);
  EXPECT_TRUE(hud.skip_taskbar);
  EXPECT_FALSE(hud.shadow);
  EXPECT_TRUE(hud.visible);  // default
  EXPECT_EQ(ctx->capability.identifier, "default");
  // A JSON null means no policy at all, not an empty or "null" policy text.
  EXPECT_FALSE(ctx->content_security_policy.has_value());
  EXPECT_EQ(ctx->plugins["updater"]["endpoints"][0], "https://example.invalid/latest.json");
}

TEST(Manifest, RefusesWhatWouldPassUnnoticed) {
  struct Case {
    const char* name;
    // Changes the manifest in place. Each edit breaks a single rule, so the error can be traced to
    // it.
    std::function<void(Json&)> edit;
    const char* message;
  } cases[] = {
      {"misspelt flag", [](Json& m) { m["windows"][0]["alwaysOnTop"] = true; }, "unknown member `alwaysOnTop`"},
      {"unknown top-level member", [](Json& m) { m["tray"] = Json::object(); }, "unknown member `tray`"},
      {"duplicate label", [](Json& m) { m["windows"][1]["label"] = "main"; }, "used twice"},
      {"label with a space", [](Json& m) { m["windows"][1]["label"] = "h ud"; }, "invalid label"},
      {"url with a scheme", [](Json& m) { m["windows"][1]["url"] = "https://evil.example/"; }, "path on the app origin"},
      {"protocol-relative url", [](Json& m) { m["windows"][1]["url"] = "//evil.example/x"; }, "path on the app origin"},
      {"parent step", [](Json& m) { m["windows"][1]["url"] = "/a/../../b"; }, "path on the app origin"},
      {"unsupported flag on", [](Json& m) { m["windows"][0]["incognito"] = true; }, "not supported"},
      {"wrong type", [](Json& m) { m["windows"][0]["width"] = "957"; }, "expected a finite number"},
      {"bad version", [](Json& m) { m["version"] = "v1.6"; }, "semantic version"},
      {"two capabilities", [](Json& m) { m["security"]["capabilities"] = {"a", "b"}; }, "exactly one capability"},
      {"global api", [](Json& m) { m["security"]["page_global_api"] = true; }, "not supported"},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each case, so that one edit does not carry over into the next.
    Json m = base_manifest();
    c.edit(m);
    auto ctx = parse_manifest(m);
    ASSERT_FALSE(ctx.ok()) << c.name;
    // Looks for a fragment of the message, not just a failure, so a case cannot pass because of
    // some other error. "alwaysOnTop" must be named in the text, as the manifest spells that flag
    // `always_on_top`.
    EXPECT_NE(ctx.error().message.find(c.message), std::string::npos) << c.name << ": " << ctx.error().message;
  }
}

TEST(Capability, GrantsListedCommandsToListedWindowsOnly) {
  auto cap = parse_capability(Json::parse(R"({
    "identifier": "default", "windows": ["main", "hud"], "local": true,
    "permissions": {"window": ["show", "set_focus"], "event": ["emit"]}
  })"));
  ASSERT_TRUE(cap.ok()) << cap.error().message;
  EXPECT_TRUE(cap->grants("hud", "window", "set_focus"));
  EXPECT_TRUE(cap->grants("main", "event", "emit"));
  // Window and group are both listed here, but the command is not; the next two lines miss on the
  // group and on the window label.
  EXPECT_FALSE(cap->grants("main", "window", "close"));
  EXPECT_FALSE(cap->grants("main", "updater", "check"));
  EXPECT_FALSE(cap->grants("other", "window", "show"));
  // Grants are written elsewhere in these tests as "window|show". Passing that joined form as the
  // group, with an empty command, must not match it.
  EXPECT_FALSE(cap->grants("main", "window|show", ""));

  // The texts contain, in turn, `local` set to false, a command listed twice, a command name with
  // path characters, and a member the parser does not know.
  for (const char* bad : {R"({"identifier": "x", "windows": [], "local": false, "permissions": {}})",
                          R"({"identifier": "x", "windows": [], "permissions": {"fs": ["write_file", "write_file"]}})",
                          R"({"identifier": "x", "windows": [], "permissions": {"fs": ["../x"]}})",
                          R"({"identifier": "x", "windows": [], "permissions": {}, "scope": []})"}) {
    EXPECT_FALSE(parse_capability(Json::parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace appshell
