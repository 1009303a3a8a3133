#include "settings_window.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "build_app_context.hpp"
#include "display_environment.hpp"
#include "page_driver.hpp"
#include "plugins.hpp"

namespace tq_test {

namespace {
// Every program with these tests runs them under one private X display.
const DisplayEnvironment& kDisplay = add_display_environment();
}  // namespace

void SettingsWindowTest::SetUp() {
  ASSERT_TRUE(kDisplay.ok()) << kDisplay.why();
  if (!StandinEngine::built()) GTEST_SKIP() << "the stand-in engine is not built";
  dirs_ = std::make_unique<ScratchDirs>(scratch_prefix_);
  engine_ = std::make_unique<StandinEngine>(dirs_->root() / "engine-data");
  ASSERT_TRUE(engine_->started());
  ASSERT_TRUE(engine_->wait_healthy()) << "the stand-in engine did not come up on 38420";
}

void SettingsWindowTest::TearDown() {
  engine_.reset();
  dirs_.reset();
}

void run_settings_window(const SettingsScenario& scenario) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  appshell::Builder builder;
  shell::register_plugins(builder);
  builder.setup([](appshell::App& app) -> appshell::Status {
    auto main = app.handle().get_webview_window("main");
    if (!main) return appshell::Error("no main window");
    return main->show();
  });
  auto app = builder.build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  int code = run_with_driver(*app, [&](appshell::AppHandle& handle) {
    auto main = handle.get_webview_window("main");
    ASSERT_TRUE(main.has_value());
    ASSERT_TRUE(wait_for_bridge(*main));
    scenario(handle, *main);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace tq_test
