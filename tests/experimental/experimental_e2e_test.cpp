// The Experimental tab of the settings window in WebKitGTK, as the shell
// shows it: its own context (manifest, capability, built pages) and plugins,
// the stand-in engine as the engine. Vadov Ivivu is set up through each step
// of its wizard, the live test following a scripted exchange with Claude Code
// to its second act; a voice sample plays in the web view (its audio element
// reaches "playing", through GStreamer with no sound card); the settings
// dialog opens once the set-up is done. The tab, every step and the dialog
// are kept as pictures in both themes under build/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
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

// Page helpers: find by accessible name as a person would, click, read text.
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name || named(el).startsWith(name));
  window.__tq = { named, byName,
    click(selector, name) { const el = byName(selector, name); if (!el) return false; el.click(); return true; },
    has(text) { return document.body.textContent.includes(text); } };
  return true;
)JS";

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);",
                              Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

// A real pointer click through the X server, so the page sees a person's
// gesture (a script's click() is not one, and media may only sound after one).
std::string press(appshell::AppHandle& app, const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return "no page";
  auto at = eval_in_page(w, R"JS(
    const el = window.__tq.byName(args.selector, args.name);
    if (!el) return null;
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  )JS", Json{{"selector", selector}, {"name", name}});
  if (!at.ok() || !at->is_array()) return "no " + name;
  // the native window is the toolkit's, read on its thread
  std::promise<std::uint64_t> xid;
  auto asked = app.run_on_main_thread([&] {
    auto native = w.native_handle();
    xid.set_value(native.ok() ? native->xid : 0);
  });
  const std::uint64_t window = asked.ok() ? xid.get_future().get() : 0;
  if (window == 0) return "no native window";
  const std::string command = "xdotool mousemove --window " + std::to_string(window) + " " +
                              std::to_string(at->at(0).get<int>()) + " " + std::to_string(at->at(1).get<int>()) + " click 1";
  if (std::system(command.c_str()) != 0) return "failed: " + command;
  return "";
}

bool shows(const appshell::WebviewWindow& w, const std::string& text, std::chrono::milliseconds limit = 20s) {
  return wait_for_answer(w, "return document.body.textContent.includes(args);", true, limit, text);
}

class Experimental : public tq_test::SettingsWindowTest {
 protected:
  Experimental() : SettingsWindowTest("experimental-e2e") {}

  // The Appearance choice on Home switches the whole window.
  void switch_theme(const appshell::WebviewWindow& w, const std::string& theme, const std::string& label) {
    ASSERT_TRUE(click(w, "nav button", "Home"));
    ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"home\"]');", true));
    ASSERT_TRUE(click(w, "button", "Appearance"));
    ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('[role=option]', args);", true, 20s, label));
    ASSERT_TRUE(click(w, "[role=option]", label));
    ASSERT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));
  }

  void open_tab(const appshell::WebviewWindow& w) {
    ASSERT_TRUE(click(w, "nav button", "Experimental"));
    ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-tab-content=\"experimental\"]');", true));
  }
};

const char* const kWizard = "[data-testid=\"agent-speak-setup\"]";

TEST_F(Experimental, VadovIvivuIsSetUpThroughEveryStepAndItsDialogOpensAVoiceSamplePlaysInBothThemes) {
  ASSERT_TRUE(engine_->put("/__standin/state", Json{{"eula_state", "ready"},
                                                    {"config",
                                                     {{"setup_completed", true},
                                                      {"theme", "light"},
                                                      {"push_to_talk_shortcut", "ctrl+space"},
                                                      {"toggle_shortcut", "ctrl+alt+d"},
                                                      {"pin_toggle_shortcut", "ctrl+shift+p"},
                                                      {"agent_speech_engine", "kokoro"},
                                                      {"agent_speech_kokoro_voice", "af_heart"}}}}));
  ASSERT_TRUE(engine_->put("/__standin/agent-setup", Json{{"installed", {{"kokoro", true}}}}));

  tq_test::run_settings_window([this](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    ASSERT_TRUE(eval_in_page(w, kHelpers).ok());
    ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('nav button', 'Experimental');", true, 30s));
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      const bool light = theme == std::string("light");
      ASSERT_TRUE(engine_->del("/__standin/agents"));
      open_tab(w);
      EXPECT_TRUE(shows(w, "Early features we're still testing, so they may change."));
      snap(app, w, std::string("experimental-tab-") + theme + ".png");

      // Step 1: Claude Code connected, and what it added.
      ASSERT_TRUE(click(w, "[role=switch]", "Vadov Ivivu"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector(args);", true, 20s, kWizard));
      if (light) {
        ASSERT_TRUE(click(w, "button", "Connect Claude Code"));
      }
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('[role=img]', 'Claude Code connected');", true));
      ASSERT_TRUE(click(w, "button", "What Talvenquirrel added"));
      EXPECT_TRUE(shows(w, "\xc2\xb7 Added 2 hooks"));
      snap(app, w, std::string("experimental-setup-1-") + theme + ".png");

      // Step 2: how replies appear; the voice's sample plays in the web view.
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(shows(w, "Choose how replies appear"));
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Play Heart sample');", true));
      snap(app, w, std::string("experimental-setup-2-") + theme + ".png");
      if (light) {
        // every audio element the page makes from now on reports when it reaches "playing"
        ASSERT_TRUE(eval_in_page(w, R"JS(
          const Original = window.Audio;
          window.__audio = [];
          window.Audio = function (src) {
            const el = new Original(src);
            el.dataset.events = '';
            for (const e of ['playing', 'ended', 'error']) el.addEventListener(e, () => (el.dataset.events += e + ' '));
            window.__audio.push(el);
            return el;
          };
          return true;
        )JS").ok());
        ASSERT_EQ(press(app, w, "button", "Play Heart sample"), "");
        EXPECT_TRUE(wait_for_answer(w, "return (window.__audio[0]?.dataset.events ?? '').includes('playing');", true, 20s))
            << "events: " << eval_in_page(w, "return window.__audio.map((a) => a.dataset.events + ' ' + a.src + ' ' + (a.error && a.error.code));").value_or(Json());
        EXPECT_TRUE(wait_for_answer(w, "return window.__audio[0].dataset.sample;", "/voice-samples/kokoro-af_heart.ogg"));
        EXPECT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Pause Heart sample');", true));
        // the clip plays to its end and the button goes back to Play
        EXPECT_TRUE(wait_for_answer(w, "return (window.__audio[0]?.dataset.events ?? '').includes('ended');", true, 30s));
        EXPECT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Play Heart sample');", true));
      }

      // Step 3: the shortcut that opens full replies.
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(shows(w, "Set your shortcut"));
      EXPECT_TRUE(shows(w, ". Vadov Ivivu adds no new shortcut."));
      snap(app, w, std::string("experimental-setup-3-") + theme + ".png");

      // Step 4: the live test follows an exchange with Claude Code to its second act.
      ASSERT_TRUE(click(w, "button", "Continue"));
      ASSERT_TRUE(shows(w, "Try it with Claude Code"));
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelector('[data-slot=setup-checklist] li')?.getAttribute('data-state');", "active"));
      snap(app, w, std::string("experimental-setup-4-") + theme + ".png");
      ASSERT_TRUE(engine_->post("/__standin/agent-setup/exchange",
                                Json{{"agent", "claude"}, {"speak_ms", 400}, {"step_ms", 150}, {"word_ms", 60}}));
      ASSERT_TRUE(shows(w, "Answer with a number", 30s));
      snap(app, w, std::string("experimental-setup-4-second-act-") + theme + ".png");

      if (light) {
        // closed without finishing: set-up stays undone, the wizard can be run again
        ASSERT_TRUE(eval_in_page(w, "document.querySelector(args + ' button[aria-label=Close]').click(); return true;", kWizard).ok());
        ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector(args);", false, 20s, kWizard));
        switch_theme(w, "dark", "Dark");
        continue;
      }
      ASSERT_TRUE(click(w, "button", "Done"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector(args);", false, 20s, kWizard));
      auto saved = engine_->get("/api/config").value_or(Json());
      EXPECT_EQ(saved.value("agent_speak_setup_completed", false), true);
      EXPECT_EQ(saved.value("claude_verified", false), true);
    }

    // The settings dialog behind "Configure", in both themes.
    for (const char* theme : {"dark", "light"}) {
      SCOPED_TRACE(theme);
      if (theme == std::string("light")) switch_theme(w, "light", "Light");
      open_tab(w);
      ASSERT_TRUE(click(w, "button", "Configure Vadov Ivivu"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-testid=\"agent-speak-settings\"]');", true));
      ASSERT_TRUE(wait_for_answer(w, "return !!window.__tq.byName('button', 'Voice: Heart');", true));
      snap(app, w, std::string("experimental-dialog-") + theme + ".png");
      ASSERT_TRUE(eval_in_page(w, "document.querySelector('[data-testid=\"agent-speak-settings\"]').scrollTop = 10000; return true;").ok());
      snap(app, w, std::string("experimental-dialog-voice-") + theme + ".png");
      ASSERT_TRUE(eval_in_page(w, "document.querySelector('[data-testid=\"agent-speak-settings\"] button[aria-label=Close]').click(); return true;").ok());
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-testid=\"agent-speak-settings\"]');", false));
    }
  });
}

}  // namespace
