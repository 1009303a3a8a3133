#include "settings_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "appshell/plugins/autostart.hpp"
#include "build_app_context.hpp"
#include "display_environment.hpp"
#include "page_driver.hpp"
#include "plugins.hpp"
#include "screenshot.hpp"

namespace tq_test {

namespace {
// Every program with these tests runs them under one private X display.
const DisplayEnvironment& kDisplay = add_display_environment();
}  // namespace

void SettingsWindowTest::SetUp() {
  ASSERT_TRUE(kDisplay.ok()) << kDisplay.why();
  if (!StandinEngine::built()) GTEST_SKIP() << "the stand-in engine is not built";
  // The scratch folders come first because the engine keeps its data inside them and the web views
  // read their paths from the environment.
  dirs_ = std::make_unique<ScratchDirs>(scratch_prefix_);
  engine_ = std::make_unique<StandinEngine>(dirs_->root() / "engine-data");
  ASSERT_TRUE(engine_->started());
  ASSERT_TRUE(engine_->wait_healthy()) << "the stand-in engine did not come up on 38420";
}

void SettingsWindowTest::TearDown() {
  // The engine goes before the folder that holds its data is removed.
  engine_.reset();
  dirs_.reset();
}

void SettingsWindowTest::add_autostart(appshell::Builder& builder) const {
  appshell::plugins::autostart::Options autostart;
  // Keeps the autostart entry inside the scratch folder and out of the user's own configuration.
  autostart.config_dir = (dirs_->root() / "config").string();
  autostart.args = {"--minimized"};
  builder.plugin(appshell::plugins::autostart::init(autostart));
}

void run_settings_window(const SettingsScenario& scenario, const PluginSetup& plugins) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  appshell::Builder builder;
  // An empty plugins function selects the shell's own plugin set; a given one replaces it
  // entirely.
  if (plugins) {
    plugins(builder);
  } else {
    shell::register_plugins(builder);
  }
  builder.setup([](appshell::App& app) -> appshell::Status {
    auto main = app.handle().get_webview_window("main");
    if (!main) return appshell::Error("no main window");
    return main->show();
  });
  auto app = builder.build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  int code = run_with_driver(*app, [&](appshell::AppHandle& handle) {
    auto main = handle.get_webview_window("main");
    // A failed ASSERT leaves just this lambda; run_with_driver still ends the application with
    // code 0, so the failure shows through GoogleTest and not through the exit code.
    ASSERT_TRUE(main.has_value());
    ASSERT_TRUE(wait_for_bridge(*main));
    scenario(handle, *main);
  });
  EXPECT_EQ(code, 0);
}

void snap(appshell::AppHandle& app, const appshell::WebviewWindow& w, const std::string& name) {
  // Gives the page 900 ms to settle before the picture is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  auto saved = save_page_png(app, w, std::filesystem::path(TQ_SCREENSHOT_DIR) / name);
  EXPECT_TRUE(saved.ok()) << name << ": " << (saved.ok() ? "" : saved.error().message);
}

}  // namespace tq_test
