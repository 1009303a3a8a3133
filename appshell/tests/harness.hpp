// A running application on the headless backend, for the layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "appshell/testing.hpp"

namespace appshell::test {

// Windows start hidden, so a test can see the effect of a show command.
inline WindowConfig window(std::string label, std::string url = "index.html") {
  WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.visible = false;
  return w;
}

// Entries have the form "group|command". Tests rely on what is absent as well:
// "window|start_dragging" is left out and must be refused.
inline std::set<std::string, std::less<>> default_grants() {
  return {"event|listen", "event|unlisten", "event|emit", "event|emit_to", "window|show", "window|hide",
          "window|is_visible", "window|set_size", "window|outer_size", "window|get_all_windows",
          "window|set_focus", "window|close", "webview|create_webview_window", "webview|get_all_webviews",
          "app|version", "app|name", "autostart|is_enabled", "sample|ping"};
}

// Members are destroyed in reverse order, so the loop thread goes before the app it runs on.
// `fake` does not own the backend, which is handed to the app.
struct Harness {
  testing::HeadlessBackend* fake = nullptr;
  std::optional<App> app;
  std::unique_ptr<testing::LoopThread> loop;

  explicit Harness(Builder builder, std::vector<WindowConfig> windows = {window("main"), window("hud", "/hud")},
                   std::set<std::string, std::less<>> grants = default_grants(), RunHandler handler = nullptr) {
    auto backend = std::make_unique<testing::HeadlessBackend>();
    fake = backend.get();
    auto built = builder.build_with_backend(testing::test_context(std::move(windows), std::move(grants)),
                                            std::move(backend));
    if (!built.ok()) {
      // Fatal assertions cannot be used in a constructor, so the failure is recorded and `app` and
      // `loop` stay empty.
      ADD_FAILURE() << built.error().message;
      return;
    }
    // The app must be in its final place before the loop thread is given a reference to it.
    app.emplace(std::move(*built));
    loop = std::make_unique<testing::LoopThread>(*app, std::move(handler));
  }

  AppHandle handle() { return app->handle(); }

  testing::Reply call(const std::string& label, const std::string& cmd, const Json& args = Json::object(),
                      const std::string& url = {}) {
    return fake->call(label, cmd, args, url);
  }
};

}  // namespace appshell::test
