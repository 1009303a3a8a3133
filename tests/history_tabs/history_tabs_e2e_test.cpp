// The Transcripts, Dictionary and About tabs of the settings window in
// WebKitGTK, as the shell shows them: its own context (manifest, capability,
// built pages) and plugins, the stand-in engine with a seeded history as the
// engine, and a person's main path on each tab played through the page: the
// history searched and an entry opened with its recording loaded from the
// engine, the settings menu and the import view; a word added to the
// dictionary; the engine's version on About. Each is kept as a picture in
// both themes under build/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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

const char* const kZebraRaw = "the zebra crossing plan goes to the council on friday";
const char* const kZebraEnhanced = "The zebra crossing plan goes to the council on Friday.";

// Page helpers: find by accessible name as a person would, click, fill a
// field the way typing fills it (React reads the input event), press a key.
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name);
  const fill = (label, value) => {
    const el = document.querySelector(`input[aria-label="${label}"]`);
    if (!el) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  window.__tq = { named, byName, fill,
    click(selector, name) { const el = byName(selector, name); if (!el) return false; el.click(); return true; },
    press(label, key) {
      const el = document.querySelector(`input[aria-label="${label}"]`);
      if (!el) return false;
      el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      return true;
    } };
  return true;
)JS";

bool helpers(const appshell::WebviewWindow& w) { return eval_in_page(w, kHelpers).ok(); }

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!helpers(w)) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);", Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

bool open_tab(const appshell::WebviewWindow& w, const std::string& name) {
  if (!helpers(w)) return false;
  auto clicked = eval_in_page(
      w, "const b = [...document.querySelectorAll('nav[aria-label=\"Settings\"] button')].find((x) => x.textContent.trim() === args); if (!b) return false; b.click(); return true;",
      Json(name));
  return clicked.ok() && *clicked == true;
}

// Waits for the page's own reload to finish and the sidebar to be back.
void reload(const appshell::WebviewWindow& w) {
  ASSERT_TRUE(tq_test::reload_page(w));
  wait_for_answer(w, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true, 30s);
}

class HistoryTabs : public tq_test::SettingsWindowTest {
 protected:
  HistoryTabs() : SettingsWindowTest("history-tabs-e2e") {}
};

TEST_F(HistoryTabs, TranscriptsDictionaryAndAboutShowTheEnginesDataAndTheirMainPathsWorkInBothThemes) {
  ASSERT_TRUE(engine_->put("/__standin/state",
                           Json{{"eula_state", "ready"},
                                {"config",
                                 {{"setup_completed", true},
                                  {"theme", "light"},
                                  {"show_recording_control", false},
                                  {"history_enabled", true},
                                  {"save_audio", true},
                                  {"transcript_retention_days", 30},
                                  {"word_filters", {"um", "uh"}},
                                  {"word_replacements", {{"teh", "the"}, {"k8s", "Kubernetes"}}}}}}));
  // A history of sixty generated dictations with, newest, one enhanced entry with its recording.
  auto seeded = engine_->post(
      "/__standin/transcripts",
      Json{{"clear", true},
           {"count", 60},
           {"newest", "2026-03-01T09:00:00Z"},
           {"records",
            {{{"raw_text", kZebraRaw},
              {"enhanced_text", kZebraEnhanced},
              {"enhancement_provenance", {{"outcome", "success"}, {"profile_id", "email"}, {"profile_name", "Email"}}},
              {"has_audio", true},
              {"created_at", "2026-03-02T10:15:00Z"}}}}});
  ASSERT_TRUE(seeded.has_value());
  const std::string zebra = (*seeded)["ids"][0].get<std::string>();
  auto detail = engine_->get("/api/transcripts/" + zebra);
  ASSERT_TRUE(detail.has_value());
  const double seconds = (*detail)["duration_ms"].get<double>() / 1000.0;

  tq_test::run_settings_window([&](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true, 30s));
    for (const std::string theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      if (theme == "dark") {
        ASSERT_TRUE(engine_->put("/api/config", Json{{"theme", "dark"}}));
        reload(w);
      }
      EXPECT_TRUE(wait_for_answer(w, "return document.documentElement.getAttribute('data-theme');", theme));

      // Transcripts: the engine's history, newest first, twenty on page one.
      ASSERT_TRUE(open_tab(w, "Transcripts"));
      ASSERT_TRUE(wait_for_answer(w, "return document.querySelectorAll('article[data-transcript-id]').length > 4;", true, 30s));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('article[data-transcript-id]').getAttribute('data-transcript-id');", zebra));
      snap(app, w, "settings-transcripts-" + theme + ".png");

      // Search, then open the entry: its enhanced text, and its recording loaded from the engine.
      ASSERT_TRUE(helpers(w));
      ASSERT_TRUE(eval_in_page(w, "return window.__tq.fill('Search transcripts', '  zebra ');").ok());
      EXPECT_TRUE(wait_for_answer(w, "return [...document.querySelectorAll('article[data-transcript-id]')].map((a) => a.getAttribute('data-transcript-id'));",
                                  Json::array({zebra})));
      ASSERT_TRUE(eval_in_page(w, "document.querySelector('article[data-transcript-id] button[aria-expanded]').click(); return true;").ok());
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[role=region][aria-label=\"Transcript (Enhanced)\"]')?.textContent ?? null;", kZebraEnhanced));
      auto duration = Json();
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < until) {
        auto d = eval_in_page(w, "const a = document.querySelector('article audio'); return a && Number.isFinite(a.duration) ? a.duration : null;");
        if (d.ok() && d->is_number()) {
          duration = *d;
          break;
        }
        std::this_thread::sleep_for(200ms);
      }
      ASSERT_TRUE(duration.is_number()) << "the recording's metadata never loaded";
      EXPECT_NEAR(duration.get<double>(), seconds, 0.05);
      EXPECT_TRUE(wait_for_answer(w, "return Number(document.querySelector('[data-slot=waveform]').getAttribute('data-bars')) > 24;", true));
      snap(app, w, "settings-transcripts-open-" + theme + ".png");

      // The settings menu, with the engine's retention.
      ASSERT_TRUE(click(w, "button", "Transcript settings"));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[role=dialog][aria-label=\"Transcript settings\"]')?.textContent.includes('30 days') ?? false;", true));
      snap(app, w, "settings-transcripts-menu-" + theme + ".png");
      ASSERT_TRUE(eval_in_page(w, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;").ok());
      EXPECT_TRUE(wait_for_answer(w, "return !!document.querySelector('[role=dialog][aria-label=\"Transcript settings\"]');", false));

      // The import view.
      ASSERT_TRUE(click(w, "button", "Add file"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-slot=drop-zone]');", true));
      snap(app, w, "settings-transcripts-import-" + theme + ".png");
      ASSERT_TRUE(click(w, "button", "Back to transcripts"));
      ASSERT_TRUE(wait_for_answer(w, "return !!document.querySelector('[data-slot=transcript-scroll]');", true));

      // Dictionary: the engine's words (its pairs in the order it keeps them), and one more added.
      ASSERT_TRUE(open_tab(w, "Dictionary"));
      ASSERT_TRUE(wait_for_answer(w, "return [...document.querySelectorAll('li[aria-label]')].map((l) => l.getAttribute('aria-label')).slice(0, 2);",
                                  Json::array({"Replace \"k8s\" with \"Kubernetes\"", "Replace \"teh\" with \"the\""})));
      EXPECT_TRUE(wait_for_answer(w, "return [...document.querySelectorAll('li[aria-label]')].map((l) => l.getAttribute('aria-label')).slice(-2);",
                                  Json::array({"Filter out \"um\"", "Filter out \"uh\""})));
      const std::string word = "actually" + theme;
      ASSERT_TRUE(helpers(w));
      ASSERT_TRUE(eval_in_page(w, "return window.__tq.fill('Dictionary entry word', args);", Json(word)).ok());
      ASSERT_TRUE(eval_in_page(w, "return window.__tq.press('Dictionary entry word', 'Enter');").ok());
      Json config;
      const auto saved_by = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < saved_by) {
        config = engine_->get("/api/config").value_or(Json());
        if (config.is_object() && config["word_filters"].is_array() && !config["word_filters"].empty() &&
            config["word_filters"][0] == word) {
          break;
        }
        std::this_thread::sleep_for(100ms);
      }
      const Json filters = config.is_object() ? config.value("word_filters", Json::array()) : Json::array();
      EXPECT_EQ(filters.empty() ? Json() : filters[0], Json(word));
      snap(app, w, "settings-dictionary-" + theme + ".png");

      // About: the engine's version.
      auto version = engine_->get("/api/version");
      ASSERT_TRUE(version.has_value());
      ASSERT_TRUE(open_tab(w, "About"));
      EXPECT_TRUE(wait_for_answer(w, "return document.querySelector('[data-testid=about-version]')?.textContent ?? null;",
                                  "Version " + (*version)["version"].get<std::string>()));
      snap(app, w, "settings-about-" + theme + ".png");
    }
  });
}

}  // namespace
