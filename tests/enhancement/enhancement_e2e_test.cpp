// The Enhancement tab of the settings window in WebKitGTK, as the shell shows
// it: its own context (manifest, capability, built pages) and plugins, the
// stand-in engine as the engine. A person picks Gemini: the privacy review,
// the engine's consent notice, "Allow connection", then a key typed into the
// card, which the tab shows only as the engine's fingerprint. The tab, the
// provider list, the review and the notice are kept as pictures in both
// themes. A second person cleans up on the device: the model list, the disk
// and memory questions and a download half-way, the speed check from its
// introduction to its verdict, and the profile editor with its rules and the
// rule dialog, each kept as a picture in both themes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// Page helpers: find by accessible name as a person would, click, and type
// into a field the way typing fills it (React reads the input event).
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name || named(el).startsWith(name));
  window.__tq = { named, byName,
    click(selector, name) { const el = byName(selector, name); if (!el || el.disabled) return false; el.click(); return true; },
    heading(testId) { return document.querySelector(`[data-testid="${testId}"] h2`)?.textContent ?? null; },
    type(label, value) {
      const el = document.querySelector(`input[aria-label="${label}"]`);
      if (!el) return false;
      el.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.blur();
      // leaving the field, also when the window itself does not have the focus
      el.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
      return true;
    } };
  return true;
)JS";

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);", Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

bool type(const appshell::WebviewWindow& w, const std::string& label, const std::string& value) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto typed = eval_in_page(w, "return window.__tq.type(args.label, args.value);", Json{{"label", label}, {"value", value}});
  return typed.ok() && *typed == true;
}

bool present(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  return eval_in_page(w, kHelpers).ok() &&
         wait_for_answer(w, "return !!window.__tq.byName(args.selector, args.name);", true, 20s,
                         Json{{"selector", selector}, {"name", name}});
}

// Polls the engine's settings until `key` holds `value`.
bool engine_config_has(const Engine& engine, const std::string& key, const Json& value) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    auto config = engine.get("/api/config");
    if (config && config->is_object() && config->contains(key) && (*config)[key] == value) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class EnhancementTab : public tq_test::SettingsWindowTest {
 protected:
  EnhancementTab() : SettingsWindowTest("enhancement-e2e") {}

  // An engine whose agreement is accepted and set-up done, cleaning up on
  // the device with cleanup off, no consent recorded.
  void fresh_engine(const std::string& theme) {
    ASSERT_TRUE(engine_->del("/__standin/byok-consent"));
    ASSERT_TRUE(engine_->put("/__standin/state", Json{{"eula_state", "ready"},
                                                      {"config",
                                                       {{"setup_completed", true},
                                                        {"theme", theme},
                                                        {"enhancement_enabled", false},
                                                        {"enhancement_provider", "local"},
                                                        {"enhancement_gemini_model", ""}}}}));
  }
};

TEST_F(EnhancementTab, GeminiThroughThePrivacyReviewAndTheConsentNoticeThenAKeyShownOnlyAsItsFingerprintInBothThemes) {
  fresh_engine("light");
  tq_test::run_settings_window([this](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      if (theme == std::string("dark")) {
        // A fresh start of the same connection, in the other theme.
        fresh_engine(theme);
        ASSERT_TRUE(tq_test::reload_page(w));
      }
      ASSERT_TRUE(present(w, "button", "Enhancement"));
      ASSERT_TRUE(click(w, "nav button", "Enhancement"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"enhancement\"]');", true, 20s));
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));
      EXPECT_TRUE(present(w, "[role=switch]", "AI Enhancement"));
      snap(app, w, std::string("settings-enhancement-") + theme + ".png");

      // The card's header, then the provider list: Gemini.
      ASSERT_TRUE(click(w, "[data-testid=connection-card] button", "Local."));
      ASSERT_TRUE(present(w, "[data-slot=provider-picker]", "Local."));
      ASSERT_TRUE(click(w, "[data-slot=provider-picker]", "Local."));
      ASSERT_TRUE(present(w, "[role=option]", "Gemini."));
      snap(app, w, std::string("enhancement-provider-list-") + theme + ".png");
      ASSERT_TRUE(click(w, "[role=option]", "Gemini."));

      // The privacy review, then the engine's notice.
      ASSERT_TRUE(wait_for_answer(
          w, "return document.querySelector('[data-testid=\"privacy-review-dialog\"]')?.textContent.includes('Going to Google Gemini') ?? false;",
          true, 20s));
      snap(app, w, std::string("enhancement-privacy-review-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=privacy-review-dialog] button", "Continue"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-testid=\"consent-notice\"]');", true, 20s));
      EXPECT_TRUE(wait_for_answer(
          w, "return document.querySelector('[data-testid=\"byok-consent-dialog\"] h2')?.textContent;", "Allow cleanup with Google Gemini?"));
      snap(app, w, std::string("enhancement-consent-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=byok-consent-dialog] button", "Allow connection"));

      // The consent is recorded and the connection saved with cleanup on.
      EXPECT_TRUE(engine_config_has(*engine_, "enhancement_provider", "gemini"));
      EXPECT_TRUE(engine_config_has(*engine_, "enhancement_enabled", true));
      auto acknowledged = engine_->get("/api/byok-consent");
      ASSERT_TRUE(acknowledged.has_value());
      EXPECT_EQ((*acknowledged)["acknowledged_providers"], Json::array({"gemini"}));

      // A key typed into the card: saved, then shown only as the engine's fingerprint.
      const std::string key = std::string("sk-e2e-") + theme + "-Very-Secret-0042";
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('input[aria-label=\"API key\"]');", true, 20s));
      ASSERT_TRUE(type(w, "API key", key));
      auto until = std::chrono::steady_clock::now() + 10s;
      std::string fingerprint;
      while (std::chrono::steady_clock::now() < until && fingerprint.empty()) {
        auto config = engine_->get("/api/config");
        if (config && config->is_object()) fingerprint = config->value("enhancement_gemini_api_key_fingerprint", "");
        if (fingerprint.empty()) std::this_thread::sleep_for(100ms);
      }
      EXPECT_FALSE(fingerprint.empty());
      EXPECT_TRUE(wait_for_answer(w, "return window.__tq.byName('button', 'Replace API key')?.textContent ?? null;", fingerprint, 20s));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-testid=\"enhancement-status\"]')?.getAttribute('data-kind');",
                                  "connected", 20s));
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.outerHTML.includes(args);", false, 5s, key));
      snap(app, w, std::string("settings-enhancement-gemini-") + theme + ".png");
    }
  });
}

// The engine for the on-device half: Quirrel-1 Lite on disk and configured,
// no speed check run yet, a full drive and little memory for the bigger
// models, a speed check that finds the model fast enough, and a profile
// with an app and a website rule.
void on_device_engine(const Engine& engine, const std::string& theme) {
  ASSERT_TRUE(engine.post("/__standin/local-models", Json{{"installed", {"quirrel-1-lite"}},
                                                         {"candidate", false},
                                                         {"unavailable", Json::array()},
                                                         {"free_mb", 500},
                                                         {"free_mb_in", Json::object()},
                                                         {"total_ram_mb", 4096},
                                                         {"llama_step_ms", 60}}));
  ASSERT_TRUE(engine.post("/__standin/benchmark", Json{{"outcome", "viable"}, {"step_ms", 1200}, {"recheck_pending", false}, {"reset_running", true}}));
  ASSERT_TRUE(engine.post("/__standin/downloads", Json{{"steps", 40}, {"step_ms", 250}, {"cancel_ms", 100}, {"fail_next", nullptr}}));
  ASSERT_TRUE(engine.put("/__standin/state", Json{{"eula_state", "ready"},
                                                  {"config",
                                                   {{"setup_completed", true},
                                                    {"theme", theme},
                                                    {"enhancement_enabled", false},
                                                    {"enhancement_provider", "local"},
                                                    {"enhancement_local_model", "quirrel-1-lite"},
                                                    {"enhancement_local_nudge_seen", true},
                                                    {"power_mode_map", {{"code.exe", "code"}, {"windowsterminal.exe", "code"}}},
                                                    {"site_map", {{"github.com", "code"}}}}}}));
}

// The model dropdown's list is open with Quirrel-1 in it (by the text shown:
// the closed tooltips' texts are in the document, hidden).
const char* const kModelListed =
    "return [...document.querySelectorAll('[role=listbox][aria-label=\"Local model\"] [role=option]')]"
    ".some((o) => o.innerText.trim().startsWith('Quirrel-1'));";

TEST_F(EnhancementTab, OnDeviceModelsTheSpeedCheckAndTheProfileEditorInBothThemes) {
  on_device_engine(*engine_, "light");
  tq_test::run_settings_window([this](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    const char* const no_dialog = "return document.querySelectorAll('[data-slot=\"dialog-overlay\"]').length;";
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      if (theme == std::string("dark")) {
        on_device_engine(*engine_, theme);
        ASSERT_TRUE(tq_test::reload_page(w));
      }
      ASSERT_TRUE(present(w, "button", "Enhancement"));
      ASSERT_TRUE(click(w, "nav button", "Enhancement"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"enhancement\"]');", true, 20s));
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));

      // The card opened on the on-device model: its dropdown of models.
      ASSERT_TRUE(click(w, "[data-testid=connection-card] button", "Local"));
      ASSERT_TRUE(present(w, "button", "Local model"));
      EXPECT_TRUE(present(w, "button", "Run the speed check again"));
      snap(app, w, std::string("settings-enhancement-local-") + theme + ".png");
      ASSERT_TRUE(click(w, "button", "Local model"));
      ASSERT_TRUE(wait_for_answer(w, kModelListed, true, 20s));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelectorAll('[role=listbox][aria-label=\"Local model\"] [role=option]').length;", 3));
      snap(app, w, std::string("enhancement-local-model-list-") + theme + ".png");

      // Quirrel-1 from its row: the drive is too full.
      ASSERT_TRUE(click(w, "button", "Download Quirrel-1"));
      ASSERT_TRUE(wait_for_answer(w, "return window.__tq.heading('low-disk-dialog');", "Not enough space to download", 20s));
      snap(app, w, std::string("enhancement-low-disk-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=low-disk-dialog] button", "Free up space and retry"));
      ASSERT_TRUE(wait_for_answer(w, no_dialog, 0, 20s));

      // Room made: now the computer's memory is short; downloaded anyway, followed half-way, cancelled.
      ASSERT_TRUE(engine_->post("/__standin/local-models", Json{{"free_mb", 90000}}));
      ASSERT_TRUE(click(w, "button", "Local model"));
      ASSERT_TRUE(wait_for_answer(w, kModelListed, true, 20s));
      ASSERT_TRUE(click(w, "button", "Download Quirrel-1"));
      ASSERT_TRUE(present(w, "[role=dialog] button", "Download anyway"));
      snap(app, w, std::string("enhancement-low-memory-") + theme + ".png");
      ASSERT_TRUE(click(w, "[role=dialog] button", "Download anyway"));
      ASSERT_TRUE(wait_for_answer(w,
                                  "const n = Number(document.querySelector('[role=dialog] [role=progressbar]')?.getAttribute('aria-valuenow'));"
                                  "return n >= 25 && n <= 75;",
                                  true, 20s));
      snap(app, w, std::string("enhancement-local-download-") + theme + ".png");
      ASSERT_TRUE(click(w, "[role=dialog] button", "Cancel"));
      ASSERT_TRUE(wait_for_answer(w, no_dialog, 0, 20s));

      // The switch: the speed check, from its introduction to its verdict, then cleanup on.
      ASSERT_TRUE(click(w, "[role=switch]", "AI Enhancement"));
      ASSERT_TRUE(wait_for_answer(w, "return window.__tq.heading('speed-check-dialog');", "Try the local cleanup model", 20s));
      snap(app, w, std::string("enhancement-speed-check-intro-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=speed-check-dialog] button", "Continue"));
      ASSERT_TRUE(wait_for_answer(w, "return window.__tq.heading('speed-check-dialog');", "Checking how fast it runs", 20s));
      ASSERT_TRUE(wait_for_answer(
          w, "return document.querySelector('[data-testid=\"speed-check-dialog\"] [data-slot=\"speed-bar\"]')?.getAttribute('data-tone') === 'mint';", true,
          20s));
      snap(app, w, std::string("enhancement-speed-check-measuring-") + theme + ".png");
      ASSERT_TRUE(wait_for_answer(w, "return window.__tq.heading('speed-check-dialog');", "You're all set", 20s));
      snap(app, w, std::string("enhancement-speed-check-done-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=speed-check-dialog] button", "Start using it"));
      EXPECT_TRUE(engine_config_has(*engine_, "enhancement_enabled", true));
      EXPECT_TRUE(engine_config_has(*engine_, "enhancement_local_gpu_verdicts", Json{{"quirrel-1-lite", "viable"}}));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-testid=\"enhancement-status\"]')?.getAttribute('data-kind');",
                                  "local-ready", 20s));

      // The Code profile: its app and website rules, then the rule dialog over the editor.
      ASSERT_TRUE(click(w, "button", "Edit Code"));
      ASSERT_TRUE(present(w, "[data-testid=profile-editor] button", "Remove github.com from Code"));
      EXPECT_TRUE(present(w, "[data-testid=profile-editor] button", "Remove Visual Studio Code from Code"));
      snap(app, w, std::string("enhancement-profile-editor-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=profile-editor] button", "Add"));
      ASSERT_TRUE(present(w, "[data-testid=add-rule-dialog] button", "Slack"));
      snap(app, w, std::string("enhancement-add-rule-") + theme + ".png");
      ASSERT_TRUE(click(w, "[data-testid=add-rule-dialog] button", "Cancel"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-testid=\"add-rule-dialog\"]');", false, 20s));
      ASSERT_TRUE(click(w, "[data-testid=profile-editor] button", "Done"));
      ASSERT_TRUE(wait_for_answer(w, no_dialog, 0, 20s));
    }
  });
}

}  // namespace
