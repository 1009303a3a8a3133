// The settings window and the licence window for real: the shell's own
// context (its windows, its capability, the built pages) on GTK and
// WebKitGTK under a private X display with a window manager, the stand-in
// engine on its fixed port. The pages are driven from a second thread; each
// view is kept as a screenshot in both themes under build/screenshots/.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "page_driver.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "standin_engine.hpp"

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;
using tq_test::wait_for_answer;
using Engine = tq_test::StandinEngine;

const std::filesystem::path kScreenshots = TQ_SCREENSHOT_DIR;

// What the window's web view shows, as a PNG file.
::testing::AssertionResult screenshot(appshell::AppHandle& app, const std::string& label, const std::string& name) {
  auto w = app.get_webview_window(label);
  if (!w) return ::testing::AssertionFailure() << "no window " << label;
  auto saved = tq_test::save_page_png(app, *w, kScreenshots / (name + ".png"), 20s,
                                      tq_test::PageBackground::Transparent);
  if (!saved.ok()) return ::testing::AssertionFailure() << name << ": " << saved.error().message;
  return ::testing::AssertionSuccess();
}

appshell::WebviewWindow window(appshell::AppHandle& app, const std::string& label) {
  auto w = app.get_webview_window(label);
  EXPECT_TRUE(w.has_value()) << label;
  return *w;
}

// Each test with a fresh scratch folder and the stand-in engine serving from it.
class SettingsWindowE2E : public tq_test::SettingsWindowTest {
 protected:
  SettingsWindowE2E() : SettingsWindowTest("settings-e2e") {}

  // The engine with `state`, the shell's context with the autostart plugin
  // (its entry kept in the scratch folder), and `script` driving the windows
  // once the settings window has its bridge.
  void run_settings(const Json& state, const std::function<void(appshell::AppHandle&, Engine&)>& script) {
    ASSERT_TRUE(engine_->put("/__standin/state", state));
    tq_test::run_settings_window(
        [&](appshell::AppHandle& handle, const appshell::WebviewWindow&) { script(handle, *engine_); },
        [&](appshell::Builder& builder) {
          add_autostart(builder);
        });
  }
};

const char* const kSidebarShown = "return !!document.querySelector('nav[aria-label=\"Settings\"]');";
const char* const kTheme = "return [document.documentElement.getAttribute('data-theme'), localStorage.getItem('tq-theme')];";

// Waits until the view's entrances are over: the cards and the sidebar's
// header fully shown, no "Loading..." pill on its way out.
void wait_settled(const appshell::WebviewWindow& w) {
  wait_for_answer(w,
                  "const shown = [...document.querySelectorAll('[data-slot=popup-card], [data-slot=sidebar] > div')]"
                  ".every((e) => getComputedStyle(e).opacity === '1');"
                  "const pill = [...document.querySelectorAll('[role=status]')].some((e) => e.textContent === 'Loading...');"
                  "return document.fonts.status === 'loaded' && shown && !pill;",
                  true);
  std::this_thread::sleep_for(300ms);
}

// Waits for the page's own reload to finish and its view to be there.
void reload(const appshell::WebviewWindow& w, const std::string& ready) {
  ASSERT_TRUE(tq_test::reload_page(w)) << "the page did not come back from its reload";
  wait_for_answer(w, ready, true);
}

TEST_F(SettingsWindowE2E, ShowsTheRootWithTheEnginesSettingsAndTheLicenceWindowItsTextInBothThemes) {
  const Json state = {{"eula_state", "ready"},
                      {"config", {{"setup_completed", true}, {"theme", "light"}, {"show_recording_control", false}}}};
  run_settings(state, [](appshell::AppHandle& app, Engine& engine) {
    auto main = window(app, "main");
    ASSERT_TRUE(wait_for_answer(main, kSidebarShown, true));
    // the engine's settings reached the window: its theme, mirrored for the other windows
    wait_for_answer(main, kTheme, Json{"light", "light"});
    auto tabs = eval_in_page(main, "return [...document.querySelectorAll('nav button')].map((b) => b.textContent);");
    ASSERT_TRUE(tabs.ok());
    EXPECT_EQ(*tabs, (Json{"Home", "Audio", "Controls", "Dictionary", "Transcripts", "Enhancement", "Experimental", "About"}));
    auto requests = engine.get("/__standin/requests");
    ASSERT_TRUE(requests);
    bool config_read_from_app = false;
    for (const auto& r : (*requests)["requests"]) {
      if (r["path"] == "/api/config" && r["headers"].value("origin", "") == "tq://localhost") config_read_from_app = true;
    }
    EXPECT_TRUE(config_read_from_app) << "the settings were not read from the app's origin";
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-window-light"));

    // The licence window shows the agreement's text from the engine.
    auto eula = window(app, "popup-eula");
    ASSERT_TRUE(eula.show().ok());
    ASSERT_TRUE(tq_test::wait_for_bridge(eula));
    auto status = engine.get("/api/eula/status");
    ASSERT_TRUE(status);
    const std::string well =
        "const r = document.querySelector('[role=region][aria-label=\"End User License Agreement, scrollable\"]');"
        "return r ? r.textContent : null;";
    wait_for_answer(eula, well, (*status)["bundled_text"]);
    reload(eula, "return !!document.querySelector('[role=region]');");
    wait_settled(eula);
    EXPECT_TRUE(screenshot(app, "popup-eula", "licence-window-light"));

    // The same in the dark theme, as the engine's setting.
    ASSERT_TRUE(engine.put("/api/config", {{"theme", "dark"}}));
    reload(main, kSidebarShown);
    wait_for_answer(main, kTheme, Json{"dark", "dark"});
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-window-dark"));
    reload(eula, "return !!document.querySelector('[role=region]');");
    wait_for_answer(eula, "return document.documentElement.getAttribute('data-theme');", "dark");
    wait_settled(eula);
    EXPECT_TRUE(screenshot(app, "popup-eula", "licence-window-dark"));
  });
}

TEST_F(SettingsWindowE2E, HoldsTheSettingsBackUntilTheAgreementIsAccepted) {
  const Json state = {{"eula_state", "first_run"}, {"config", {{"setup_completed", true}, {"theme", "light"}}}};
  run_settings(state, [](appshell::AppHandle& app, Engine& engine) {
    auto main = window(app, "main");
    ASSERT_TRUE(wait_for_answer(main, "return !!document.querySelector('[data-testid=eula-consent-gate] [role=dialog]');", true));
    EXPECT_EQ(*eval_in_page(main, kSidebarShown), false);
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-licence-gate-light"));

    (void)eval_in_page(main,
                       "[...document.querySelectorAll('button')].find((b) => b.textContent === 'I agree').click();"
                       "return true;");
    ASSERT_TRUE(wait_for_answer(main, kSidebarShown, true));
    auto status = engine.get("/api/eula/status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["state"], "ready");
    auto requests = engine.get("/__standin/requests");
    ASSERT_TRUE(requests);
    Json accepted = Json::array();
    for (const auto& r : (*requests)["requests"]) {
      if (r["path"] == "/api/eula/accept") accepted.push_back(Json::parse(r["body"].get<std::string>()));
    }
    EXPECT_EQ(accepted, (Json::array({{{"eula_version", (*status)["bundled_version"]},
                                       {"eula_sha256", (*status)["bundled_sha256"]}}})));
  });
}

}  // namespace
