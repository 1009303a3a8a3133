// Lockdown Mode for real: the shell's own context (its windows, its
// capability, the built pages) on GTK and WebKitGTK under a private X display
// with a window manager, the stand-in engine on its fixed port. The settings
// window is driven from a second thread as a person would: the Home tab's
// Lockdown switch opens the set-up wizard, whose steps run to the recovery
// code; the locked history shows the unlock screen on the Transcripts tab,
// which refuses a wrong password and opens with the right one. Each view is
// kept as a screenshot in both themes under build/screenshots/.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "appshell/plugins/dialog.hpp"
#include "appshell/plugins/fs.hpp"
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
const char* const kPassword = "correct horse battery";

// What the settings window's web view shows, as a PNG file, once its
// animations have settled.
::testing::AssertionResult screenshot(appshell::AppHandle& app, const std::string& name) {
  std::this_thread::sleep_for(700ms);
  auto w = app.get_webview_window("main");
  if (!w) return ::testing::AssertionFailure() << "no window main";
  auto saved = tq_test::save_page_png(app, *w, kScreenshots / (name + ".png"), 20s,
                                      tq_test::PageBackground::Transparent);
  if (!saved.ok()) return ::testing::AssertionFailure() << name << ": " << saved.error().message;
  return ::testing::AssertionSuccess();
}

// Page helpers: a button by its accessible text, a field by its label, a
// field filled the way typing fills it (React reads the input event).
const char* const kHelpers = R"JS(
  const buttons = () => [...document.querySelectorAll('button')];
  const byText = (t) => buttons().find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === t);
  const click = (t) => { const b = byText(t); if (!b || b.disabled) return false; b.click(); return true; };
  const fill = (label, value) => {
    const el = document.querySelector(`input[aria-label="${label}"]`);
    if (!el || el.disabled) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  const heading = () => { const h = document.querySelector('[data-slot=dialog-card] h2, [data-testid=transcripts-unlock-screen] h1'); return h ? h.textContent : null; };
)JS";

Json run(const appshell::WebviewWindow& w, const std::string& body) {
  auto r = eval_in_page(w, std::string(kHelpers) + body);
  EXPECT_TRUE(r.ok()) << body << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json();
}

void expect_heading(const appshell::WebviewWindow& w, const std::string& text) {
  wait_for_answer(w, std::string(kHelpers) + "return heading();", text);
}

// Each test with a fresh scratch folder and the stand-in engine serving from it.
class LockdownE2E : public tq_test::SettingsWindowTest {
 protected:
  LockdownE2E() : SettingsWindowTest("lockdown-e2e") {}

  // The engine with `state`, the shell's context with the autostart plugin
  // (its entry kept in the scratch folder), and `script` driving the windows
  // once the settings window has its bridge. With `dialogs`, the shell's
  // dialog plugin answers from that script and its files plugin writes what
  // the page saves.
  void run_settings(const Json& state, const std::function<void(appshell::AppHandle&, Engine&)>& script,
                    std::shared_ptr<appshell::plugins::dialog::ScriptedDialogs> dialogs = nullptr) {
    ASSERT_TRUE(engine_->put("/__standin/state", state));
    tq_test::run_settings_window(
        [&](appshell::AppHandle& handle, const appshell::WebviewWindow&) { script(handle, *engine_); },
        [&](appshell::Builder& builder) {
          add_autostart(builder);
          if (dialogs) {
            builder.plugin(appshell::plugins::dialog::init(dialogs));
            builder.plugin(appshell::plugins::fs::init());
          }
        });
  }
};

// Waits for the page's own reload to finish and the sidebar to be back.
void reload(const appshell::WebviewWindow& w) {
  ASSERT_TRUE(tq_test::reload_page(w)) << "the page did not come back from its reload";
  wait_for_answer(w, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true);
}

Json state_with_theme(const std::string& theme) {
  return {{"eula_state", "ready"},
          {"config",
           {{"setup_completed", true},
            {"theme", theme},
            {"show_recording_control", false},
            {"lockdown_idle_lock_seconds", 0}}}};
}

// The wizard from the Home tab's switch to the recovery code, a screenshot of
// each step.
void walk_the_wizard(appshell::AppHandle& app, const appshell::WebviewWindow& main, Engine& engine,
                     const std::string& theme) {
  wait_for_answer(main, std::string(kHelpers) + "return !!document.querySelector('[role=switch][aria-label=\"Lockdown Mode\"]');",
                  true);
  run(main, "document.querySelector('[role=switch][aria-label=\"Lockdown Mode\"]').click(); return true;");
  expect_heading(main, "Before you turn on Lockdown Mode");
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-ack-" + theme));
  run(main, "document.querySelector('[data-slot=dialog-card] input[type=checkbox]').click(); return true;");
  wait_for_answer(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Keep a transcript history?");
  wait_for_answer(main,
                  std::string(kHelpers) +
                      "const keep = buttons().find((b) => b.textContent.startsWith('Keep encrypted history'));"
                      "if (!keep) return false; keep.click(); return keep.getAttribute('aria-pressed') === 'true' || true;",
                  true);
  wait_for_answer(main, std::string(kHelpers) + "return !!document.querySelector('[aria-label^=\"Keep transcripts for\"]');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-history-" + theme));
  wait_for_answer(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Set a transcript password");
  wait_for_answer(main, std::string(kHelpers) + "return fill('Password', '" + kPassword + "');", true);
  wait_for_answer(main, std::string(kHelpers) + "return fill('Confirm password', '" + kPassword + "');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-password-" + theme));
  wait_for_answer(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Save your recovery code");
  auto code = run(main, "const c = document.querySelector('[data-testid=recovery-code]'); return c ? c.textContent : null;");
  ASSERT_TRUE(code.is_string());
  EXPECT_EQ(code.get<std::string>().size(), 24u);
  auto status = engine.get("/api/lockdown/status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["enabled"], true);
  EXPECT_EQ((*status)["has_envelope"], true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-recovery-" + theme));
  // Leaving is refused until the code was kept somewhere.
  run(main, "document.querySelector('[data-slot=dialog-backdrop]').click(); return true;");
  wait_for_answer(main, std::string(kHelpers) + "return !!byText('Return to recovery code');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-leave-warning-" + theme));
  run(main, "return click('Return to recovery code');");
}

// The Transcripts tab while the history is locked: a wrong password, then the
// right one.
void unlock_the_history(appshell::AppHandle& app, const appshell::WebviewWindow& main, Engine& engine,
                        const std::string& theme) {
  // The wizard keeps the window on its tab while it shows the recovery code,
  // and that code is not saved here: a fresh page leaves it behind (Lockdown
  // Mode is on at the engine already).
  reload(main);
  ASSERT_TRUE(engine.post("/__standin/lockdown/lock", Json::object()));
  run(main, "[...document.querySelectorAll('nav button')].find((b) => b.textContent === 'Transcripts').click(); return true;");
  expect_heading(main, "Transcripts are locked");
  EXPECT_TRUE(screenshot(app, "transcripts-unlock-" + theme));
  wait_for_answer(main, std::string(kHelpers) + "return fill('Transcript password', 'not the password');", true);
  run(main, "return click('Unlock');");
  wait_for_answer(main, "return document.querySelector('[role=alert]')?.textContent ?? null;", "Incorrect password. Try again.");
  EXPECT_TRUE(screenshot(app, "transcripts-unlock-wrong-" + theme));
  wait_for_answer(main, std::string(kHelpers) + "return fill('Transcript password', '" + kPassword + "');", true);
  run(main, "return click('Unlock');");
  wait_for_answer(main, "return !!document.querySelector('[data-testid=transcripts-unlock-screen]');", false);
  auto status = engine.get("/api/lockdown/status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["locked"], false);
}

TEST_F(LockdownE2E, SetsUpLockdownModeThroughTheWizardAndUnlocksTheHistoryInBothThemes) {
  run_settings(state_with_theme("light"), [](appshell::AppHandle& app, Engine& engine) {
    auto main = *app.get_webview_window("main");
    wait_for_answer(main, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true);
    walk_the_wizard(app, main, engine, "light");
    unlock_the_history(app, main, engine, "light");

    // The same views in the dark theme, from a fresh engine state.
    ASSERT_TRUE(engine.put("/__standin/lockdown", {{"reset", true}}));
    ASSERT_TRUE(engine.put("/api/config", {{"theme", "dark"}}));
    reload(main);
    wait_for_answer(main, "return document.documentElement.getAttribute('data-theme');", "dark");
    walk_the_wizard(app, main, engine, "dark");
    unlock_the_history(app, main, engine, "dark");
  });
}

// The recovery code saved through the save dialog: the file holds the code
// and only its owner may read it (0600), and a link that stood at the chosen
// path is replaced by the file, the file it pointed to left as it was.
TEST_F(LockdownE2E, SavesTheRecoveryCodeAsAFileOnlyItsOwnerMayRead) {
  auto dialogs = std::make_shared<appshell::plugins::dialog::ScriptedDialogs>();
  const std::filesystem::path files = dirs_->root() / "files";
  std::filesystem::create_directories(files);
  const std::filesystem::path chosen = files / "talvenquirrel-lockdown-recovery-code.txt";
  const std::filesystem::path elsewhere = files / "shared-notes.txt";
  { std::ofstream(elsewhere) << "someone else's notes\n"; }
  ::chmod(elsewhere.c_str(), 0644);
  ASSERT_EQ(::symlink(elsewhere.c_str(), chosen.c_str()), 0);
  dialogs->answer(chosen.string());

  run_settings(state_with_theme("light"), [&](appshell::AppHandle& app, Engine& engine) {
    auto main = *app.get_webview_window("main");
    wait_for_answer(main, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true);
    walk_the_wizard(app, main, engine, "light");
    auto code = run(main, "return document.querySelector('[data-testid=recovery-code]').textContent;");
    ASSERT_TRUE(code.is_string());
    run(main, "return click('Download');");
    // Saved: with the box ticked, set-up may finish.
    run(main, "[...document.querySelectorAll('[data-slot=dialog-card] input[type=checkbox]')].at(-1).click(); return true;");
    wait_for_answer(main, std::string(kHelpers) + "return !!byText('Finish setup') && !byText('Finish setup').disabled;", true);

    ASSERT_EQ(dialogs->asked().size(), 1u);
    EXPECT_EQ(dialogs->asked()[0].save.default_path, "talvenquirrel-lockdown-recovery-code.txt");
    struct stat st {};
    ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::stringstream saved;
    saved << std::ifstream(chosen).rdbuf();
    EXPECT_NE(saved.str().find("RECOVERY CODE:\n" + code.get<std::string>() + "\n"), std::string::npos);
    std::stringstream untouched;
    untouched << std::ifstream(elsewhere).rdbuf();
    EXPECT_EQ(untouched.str(), "someone else's notes\n");
  }, dialogs);
}

}  // namespace
