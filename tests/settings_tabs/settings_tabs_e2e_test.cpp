// The Home, Audio and Controls tabs of the settings window in WebKitGTK, as
// the shell shows them: its own context (manifest, capability, built pages)
// and plugins, the stand-in engine as the engine, and a person's main path on
// each tab played through the page. Each tab is kept as a picture in both
// themes under build/screenshots.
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

// Page helpers: find by role and accessible name as a person would, and click.
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name || named(el).startsWith(name));
  window.__tq = { named, byName,
    click(selector, name) { const el = byName(selector, name); if (!el) return false; el.click(); return true; } };
  return true;
)JS";

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);",
                              Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

class SettingsTabs : public tq_test::SettingsWindowTest {
 protected:
  SettingsTabs() : SettingsWindowTest("settings-tabs-e2e") {}
};

TEST_F(SettingsTabs, HomeAudioAndControlsShowTheEnginesDataAndTheirMainPathsWorkInBothThemes) {
  // An engine whose agreement is accepted and set-up done, German dictation
  // on the multilingual Parakeet model with Qwen3 ASR on disk as well, a
  // chosen microphone and two shortcuts.
  ASSERT_TRUE(engine_->put("/__standin/state",
                           Json{{"eula_state", "ready"},
                                {"config",
                                 {{"setup_completed", true},
                                  {"theme", "light"},
                                  {"language", "de"},
                                  {"stt_model_selection_mode", "manual"},
                                  {"stt_backend", "parakeet"},
                                  {"parakeet_model", "nemo-parakeet-tdt-0.6b-v3"},
                                  {"audio_input_device", "USB Microphone"},
                                  {"push_to_talk_shortcut", "ctrl+space"},
                                  {"toggle_shortcut", "ctrl+alt+d"},
                                  {"paste_last_shortcut", "ctrl+alt+v"}}}}));
  ASSERT_TRUE(engine_->post("/__standin/models",
                            Json{{"downloaded", {"nemo-parakeet-tdt-0.6b-v3", "qwen3-asr-0.6b-int8"}},
                                 {"loaded", "nemo-parakeet-tdt-0.6b-v3"}}));

  tq_test::run_settings_window([this](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    ASSERT_TRUE(eval_in_page(w, kHelpers).ok());
    // The settings window fills in once the engine's settings are read.
    ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Dictation language:');", true, 30s));
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      // Home: the engine's language and model, the usage figures, the model storage.
      ASSERT_TRUE(click(w, "button", "Home"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"home\"]');", true));
      EXPECT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Dictation language: German');", true));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-tab-content=\"home\"]').textContent.includes('Voice Recognition Model');", true));
      EXPECT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Voice recognition model: NVIDIA Parakeet');", true));
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));
      snap(app, w, std::string("settings-home-") + theme + ".png");
      // "Advanced": the manual model choice, idle unload times and the model storage.
      ASSERT_TRUE(click(w, "button", "Advanced"));
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Browse for model storage folder');", true));
      EXPECT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-testid=\"model-storage-path\"]')?.textContent.includes('engine-data');", true));
      std::this_thread::sleep_for(800ms);  // the section has opened
      ASSERT_TRUE(eval_in_page(w, "document.querySelector('[data-tab-view]').scrollTop = 10000; return true;").ok());
      snap(app, w, std::string("settings-home-advanced-") + theme + ".png");

      // Audio: the engine's microphones, the stored one chosen; a choice reaches the engine at once.
      ASSERT_TRUE(click(w, "button", "Audio"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"audio\"]');", true));
      const bool light = theme == std::string("light");
      const std::string current = light ? "USB Microphone" : "Built-in Microphone";
      const std::string wanted = light ? "Built-in Microphone" : "USB Microphone";
      EXPECT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', args);", true, 20s, "Input device: " + current));
      snap(app, w, std::string("settings-audio-") + theme + ".png");
      ASSERT_TRUE(click(w, "button", "Input device"));
      ASSERT_TRUE(wait_for_answer(w, "return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent);",
                                  Json{"Use system default", "Built-in Microphone", "USB Microphone", "Casque Bluetooth \xe2\x80\x93 Micro"}));
      ASSERT_TRUE(click(w, "[role=option]", wanted));
      auto until = std::chrono::steady_clock::now() + 5s;
      Json config;
      while (std::chrono::steady_clock::now() < until) {
        config = engine_->get("/api/config").value_or(Json());
        if (config.is_object() && config.value("audio_input_device", "") == wanted) break;
        std::this_thread::sleep_for(100ms);
      }
      EXPECT_EQ(config.value("audio_input_device", ""), wanted);

      // Controls: the engine's shortcuts in their recorders.
      ASSERT_TRUE(click(w, "button", "Controls"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"controls\"]');", true));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-tab-content=\"controls\"]').textContent.includes('ctrl');", true));
      snap(app, w, std::string("settings-controls-") + theme + ".png");

      if (theme == std::string("light")) {
        // The Appearance choice on Home switches the whole window to dark.
        ASSERT_TRUE(click(w, "button", "Home"));
        ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"home\"]');", true));
        ASSERT_TRUE(click(w, "button", "Appearance"));
        ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('[role=option]', 'Dark');", true));
        ASSERT_TRUE(click(w, "[role=option]", "Dark"));
        ASSERT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", "dark"));
      }
    }
  });
}

// The speech-model dialogs as WebKitGTK draws them: the language picker with
// its keyboard highlight, and the download dialog's bar half-way, its fill
// starting at the track's left edge. Every dialog covers the whole window.
TEST_F(SettingsTabs, TheLanguagePickerAndADownloadHalfWayAreDrawnOverTheWholeWindowInBothThemes) {
  ASSERT_TRUE(engine_->put("/__standin/state",
                           Json{{"eula_state", "ready"},
                                {"config",
                                 {{"setup_completed", true},
                                  {"theme", "light"},
                                  {"language", "de"},
                                  {"stt_model_selection_mode", "manual"},
                                  {"stt_backend", "parakeet"},
                                  {"parakeet_model", "nemo-parakeet-tdt-0.6b-v3"}}}}));
  ASSERT_TRUE(engine_->post("/__standin/models",
                            Json{{"downloaded", {"nemo-parakeet-tdt-0.6b-v3"}}, {"loaded", "nemo-parakeet-tdt-0.6b-v3"}}));
  // A slow download, so that a picture can be taken half-way.
  ASSERT_TRUE(engine_->post("/__standin/downloads", Json{{"steps", 40}, {"step_ms", 250}, {"cancel_ms", 100}}));

  tq_test::run_settings_window([](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    ASSERT_TRUE(eval_in_page(w, kHelpers).ok());
    ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Dictation language:');", true, 30s));
    const char* const covers =
        "const o = [...document.querySelectorAll('[data-slot=\"dialog-overlay\"]')].at(-1); if (!o) return false;"
        "const r = o.getBoundingClientRect();"
        "const sidebar = document.querySelector('[data-tab=\"audio\"]');"
        "return r.x === 0 && r.y === 0 && r.width === innerWidth && r.height === innerHeight && !!sidebar.closest('[inert]');";
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      if (theme == std::string("dark")) {
        ASSERT_TRUE(click(w, "button", "Appearance"));
        ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('[role=option]', 'Dark');", true));
        ASSERT_TRUE(click(w, "[role=option]", "Dark"));
        ASSERT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", "dark"));
      }

      // The language picker, its highlight moved down two rows by the keyboard.
      ASSERT_TRUE(click(w, "button", "Dictation language: German"));
      ASSERT_TRUE(wait_for_answer(w, "return document.activeElement?.getAttribute('aria-label');", "Search languages"));
      EXPECT_TRUE(wait_for_answer(w, covers, true));
      ASSERT_TRUE(eval_in_page(w,
                               "for (let i = 0; i < 2; i++) document.activeElement.dispatchEvent("
                               "new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));"
                               "return true;")
                      .ok());
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-highlighted=\"true\"]')?.textContent;", "Portuguese"));
      snap(app, w, std::string("settings-language-picker-keyboard-") + theme + ".png");
      ASSERT_TRUE(eval_in_page(w,
                               "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));"
                               "return true;")
                      .ok());
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelectorAll('[data-slot=\"dialog-overlay\"]').length;", 0));

      // A model that is not on the device: confirmed, then followed half-way.
      ASSERT_TRUE(click(w, "button", "Voice recognition model"));
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('[role=option]', 'Qwen3 ASR');", true));
      ASSERT_TRUE(click(w, "[role=option]", "Qwen3 ASR"));
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Download');", true));
      ASSERT_TRUE(click(w, "button", "Download"));
      ASSERT_TRUE(wait_for_answer(w,
                                  "const n = Number(document.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow'));"
                                  "return n >= 35 && n <= 75;",
                                  true, 20s));
      EXPECT_TRUE(wait_for_answer(w, covers, true));
      // The fill runs from the track's left edge to the percentage shown.
      EXPECT_TRUE(wait_for_answer(w,
                                  "const bar = document.querySelector('[role=progressbar]');"
                                  "const fill = bar.querySelector('[data-slot=\"progress-fill\"]');"
                                  "if (!fill) return false;"
                                  "const t = bar.getBoundingClientRect(), f = fill.getBoundingClientRect();"
                                  "const shown = Number(bar.getAttribute('aria-valuenow'));"
                                  "return Math.abs(f.left - t.left) < 1 && Math.abs(f.width / t.width * 100 - shown) < 6;",
                                  true));
      snap(app, w, std::string("settings-download-progress-") + theme + ".png");
      ASSERT_TRUE(click(w, "button", "Cancel"));
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelectorAll('[data-slot=\"dialog-overlay\"]').length;", 0, 20s));
    }
  });
}

}  // namespace
