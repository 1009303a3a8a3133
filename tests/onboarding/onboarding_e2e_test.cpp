// The first-run set-up of the settings window in WebKitGTK, as the shell
// shows it: its own context (manifest, capability, built pages) and plugins,
// the stand-in engine as the engine, from a fresh install. A drive without
// room shows the low-disk dialog; with room, Continue saves the language's
// speech model and starts its download; the shortcut step; the test step
// once the model is loaded, where a dictation's text lands in the box; then
// Finish, and the open-source offer over the settings window once it is
// calm. Each step, the dialog and the card are kept as pictures in both
// themes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "appshell/appshell.hpp"
#include "page_driver.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "standin_engine.hpp"

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;
using tq_test::snap;
using tq_test::wait_for_answer;
using Engine = tq_test::StandinEngine;

constexpr double kGb = 1024.0 * 1024.0 * 1024.0;

// Page helpers: find by accessible name as a person would, and click.
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name);
  window.__tq = { named, byName,
    click(selector, name) { const el = byName(selector, name); if (!el || el.disabled) return false; el.click(); return true; } };
  return true;
)JS";

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);", Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

bool present(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  return eval_in_page(w, kHelpers).ok() &&
         wait_for_answer(w, "return !!window.__tq.byName(args.selector, args.name);", true, 30s,
                         Json{{"selector", selector}, {"name", name}});
}

// Polls the engine until `check` holds for its answer to GET `path`.
bool engine_until(const Engine& engine, const std::string& path, const std::function<bool(const Json&)>& check) {
  auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    auto answer = engine.get(path);
    if (answer && check(*answer)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class Onboarding : public tq_test::SettingsWindowTest {
 protected:
  Onboarding() : SettingsWindowTest("onboarding-e2e") {}

  // A fresh install in `theme` whose drive has 0.2 GB free; a quick download.
  void fresh_install(const std::string& theme) {
    ASSERT_TRUE(engine_->post("/__standin/fresh-install", Json{{"eula_state", "ready"}}));
    ASSERT_TRUE(engine_->put("/api/config", Json{{"theme", theme}}));
    ASSERT_TRUE(engine_->post("/__standin/models", Json{{"free_bytes", static_cast<long long>(0.2 * kGb)}}));
    ASSERT_TRUE(engine_->post("/__standin/downloads", Json{{"steps", 5}, {"step_ms", 150}}));
  }
};

TEST_F(Onboarding, FromAFreshInstallThroughTheThreeStepsToAFirstDictationThenTheOpenSourceOfferInBothThemes) {
  fresh_install("light");
  tq_test::run_settings_window([this](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      if (theme == std::string("dark")) {
        fresh_install(theme);
        ASSERT_TRUE(tq_test::reload_page(w));
      }
      const std::string suffix = std::string("-") + theme + ".png";

      // Step 1, then the drive without room.
      ASSERT_TRUE(present(w, "h1", "Welcome to Talvenquirrel"));
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));
      EXPECT_TRUE(present(w, "button", "Set up in English"));
      snap(app, w, "onboarding-welcome" + suffix);
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(present(w, "[data-testid=low-disk-dialog] h2", "Not enough space to download"));
      snap(app, w, "onboarding-low-disk" + suffix);
      ASSERT_TRUE(click(w, "[data-testid=low-disk-dialog] button", "Free up space and retry"));
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelectorAll('[data-slot=dialog-card]').length;", 0, 10s));

      // Room made: the English model's settings saved and its download started.
      ASSERT_TRUE(engine_->post("/__standin/models", Json{{"free_bytes", static_cast<long long>(50 * kGb)}}));
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(present(w, "h1", "Set your shortcut"));
      EXPECT_TRUE(engine_until(*engine_, "/api/config", [](const Json& c) { return c.value("parakeet_model", "") == "nemo-parakeet-tdt-0.6b-v2"; }));
      snap(app, w, "onboarding-shortcut" + suffix);

      // Step 3: the test card once the model is loaded; the engine hands the text to the window.
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(present(w, "h1", "Try it out"));
      EXPECT_TRUE(engine_until(*engine_, "/__standin/injection", [](const Json& j) { return j["suppressing"].size() == 1; }));
      ASSERT_TRUE(engine_->post("/__standin/dictation/run", Json{{"legacy", true},
                                                                 {"recording_ms", 300},
                                                                 {"processing_ms", 100},
                                                                 {"level_interval_ms", 0},
                                                                 {"text", "Hello from my first dictation."}}));
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelector('[data-testid=onboarding-test-card] textarea')?.value ?? null;",
                                  "Hello from my first dictation.", 20s));
      snap(app, w, "onboarding-try-it-out" + suffix);

      // Finish: the settings window, and once it is calm the open-source offer.
      ASSERT_TRUE(click(w, "button", "Finish"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true, 20s));
      EXPECT_TRUE(engine_until(*engine_, "/__standin/injection", [](const Json& j) { return j["suppressing"].empty(); }));
      ASSERT_TRUE(present(w, "[data-testid=spotlight-offer] h2", "Talvenquirrel is going open source!"));
      snap(app, w, "offer-open-source" + suffix);
      ASSERT_TRUE(click(w, "[data-testid=spotlight-offer] button", "Dismiss"));
      EXPECT_TRUE(engine_until(*engine_, "/api/config", [](const Json& c) {
        return c.contains("dismissed_offer_ids") && c["dismissed_offer_ids"] == Json::array({"open-source-transition-2026"});
      }));
    }
  });
}

}  // namespace
