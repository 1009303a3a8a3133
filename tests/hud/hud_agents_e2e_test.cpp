// The HUD's agent cards in the real shell, with the console relay running a
// small fake agent registered with the stand-in engine: the agent's turn
// shows in the HUD, the view shortcut opens the session's console view, the
// reply typed there arrives typed in the agent's terminal, once. Screenshots
// of the compact pill, the expanded card, the question card and the
// permission pill in both themes go to build/screenshots/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.hpp"
#include "hud_view_harness.hpp"
#include "xsession.hpp"

namespace {

using namespace hud_e2e;
using tq_test::poll_until;

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::string why;
    session_ = tq_test::XSession::start(&why);
    ASSERT_NE(session_, nullptr) << why;
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<tq_test::XSession> session_;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);
const std::filesystem::path kShots = TQ_SCREENSHOT_DIR;

// What Claude gets for a reply: one bracketed paste, then Enter.
std::string pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~\r"; }

class HudAgentsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    standin_ = Standin::start(TQ_STANDIN_MAIN, &why);
    ASSERT_NE(standin_, nullptr) << why;
    ASSERT_TRUE(standin_->call("PUT", "/__standin/state", {{"eula_state", "ready"}, {"config", {{"claude_hud_enabled", true}}}}));
  }

  void ready(ShellWindows& shell) {
    ASSERT_TRUE(wait_hud_ready(shell)) << "the HUD's page never placed its window";
    ASSERT_TRUE(poll_until([&] { return standin_->sockets() >= 2; }, 15s)) << "the HUD windows did not connect";
    std::this_thread::sleep_for(300ms);
  }

  void theme(ShellWindows& shell, const std::string& name) {
    shell.eval("main",
               "localStorage.setItem('tq-theme', args);"
               "await window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd: 'plugin:event|emit',"
               " args: {event: 'theme-changed', payload: args}}));"
               "return null;",
               name);
    ASSERT_TRUE(shell.wait_page("hud", "return document.querySelector('[data-testid=hud-root]').dataset.hudPalette;", "desktop-" + name));
  }

  bool has(ShellWindows& shell, const std::string& test_id) {
    return shell.wait_page("hud", "return !!document.querySelector('[data-testid=\"" + test_id + "\"]');", true, 8s);
  }

  // The engine's view shortcut.
  void view_shortcut() { ASSERT_TRUE(standin_->call("POST", "/__standin/push", {{"frame", {{"type", "agent-hud-view"}}}})); }

  void shot(ShellWindows& shell, std::uint64_t xid, const std::string& name) {
    std::this_thread::sleep_for(700ms);  // springs and fades settle
    auto g = tq_test::window_geometry(xid);
    ASSERT_TRUE(g.has_value());
    const int pad = 24;
    EXPECT_TRUE(shell.screenshot(g->x - pad, g->y - pad, g->width + 2 * pad, g->height + 2 * pad, kShots / ("hud-agent-" + name + ".png")))
        << name;
  }

  std::optional<Json> post(const std::string& path, const Json& body) { return standin_->call("POST", "/__standin/agents/" + path, body); }

  std::unique_ptr<Standin> standin_;
};

TEST_F(HudAgentsE2E, TheAgentsTurnShowsAndAReplyFromTheHudIsTypedInItsTerminalOnce) {
  relay_e2e::Scratch scratch;
  run_shell([&](ShellWindows& shell) {
    ready(shell);
    const std::uint64_t hud = shell.xid("hud");
    theme(shell, "light");

    // The relay runs the fake agent and registers its session.
    std::vector<std::string> env = {"PATH=" + scratch.bin().string(), "HOME=" + (scratch.root() / "home").string(),
                                    "TALVENQUIRREL_DATA_DIR=" + standin_->data_dir().string(),
                                    "FAKE_AGENT_REPORT=" + scratch.report().string(), "TERM=xterm-256color", "WT_SESSION=test"};
    relay_e2e::RelayRun relay({"claude"}, env, scratch.work());
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    auto report = scratch.agent_report();
    ASSERT_TRUE(report);
    const std::string token = (*report)["token"];
    std::string handle;
    ASSERT_TRUE(poll_until([&] {
      auto s = standin_->call("GET", "/__standin/managed-sessions");
      if (!s || (*s)["sessions"].size() != 1) return false;
      handle = (*s)["sessions"][0]["session_handle"];
      return true;
    }, 10s)) << "the relay did not register";

    // The agent's turn (as its hook reports it, with the session token it was given) shows in the HUD.
    ASSERT_TRUE(post("responses", {{"session_token", token}, {"text", "I added the retry to the upload.\nShall I run the tests?"}}));
    ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(hud); }, 8s)) << "the HUD did not show the agent's turn";
    ASSERT_TRUE(has(shell, "compact-claude-pill"));
    EXPECT_TRUE(shell.wait_page("hud",
                                "return document.querySelector('[data-testid=compact-claude-pill]').getAttribute('aria-label')"
                                ".startsWith('Claude, work dir. I added the retry to the upload.');",
                                true))
        << shell.eval("hud", "return document.querySelector('[data-testid=compact-claude-pill]').getAttribute('aria-label');").dump();
    shot(shell, hud, "pill-light");

    // The view shortcut opens the session's console view with its editor; the HUD takes the keyboard.
    view_shortcut();
    ASSERT_TRUE(shell.wait_page("hud", "const c = document.querySelector('[data-testid=claude-expanded-card]'); return !!c && c.dataset.consoleView;", "true"));
    ASSERT_TRUE(shell.wait_page("hud", "return document.activeElement?.getAttribute('aria-label');", "Edit your reply"))
        << "the reply editor did not take the focus";
    ASSERT_TRUE(poll_until([&] { return tq_test::active_window() == hud; }, 5s)) << "the HUD did not take the keyboard";
    shot(shell, hud, "card-light");

    // A reply typed in the HUD goes to the agent's terminal.
    ASSERT_EQ(std::system("xdotool type --delay 30 'run the tests'"), 0);
    ASSERT_TRUE(shell.wait_page("hud", "return document.activeElement?.value;", "run the tests"))
        << "the typing did not reach the editor: "
        << shell.eval("hud", "return [document.activeElement?.tagName, document.activeElement?.value, document.hasFocus()];").dump()
        << " active=" << tq_test::active_window() << " hud=" << hud;
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    ASSERT_TRUE(relay.wait_agent_input(pasted("run the tests"), 10s)) << relay.screen();
    // once: nothing more arrives, and the engine recorded one delivery
    std::this_thread::sleep_for(1500ms);
    (void)relay.wait_screen([](const std::string&) { return false; }, 500ms);  // whatever else reached the terminal
    EXPECT_EQ(relay.agent_input().bytes, pasted("run the tests"));
    auto state = standin_->call("GET", "/__standin/agents");
    ASSERT_TRUE(state);
    ASSERT_EQ((*state)["delivered"].size(), 1u);
    EXPECT_EQ((*state)["delivered"][0]["session_handle"], handle);
    EXPECT_EQ((*state)["delivered"][0]["relayed"], true);
    // the reply went out: the console view closes and the HUD gives the keyboard back
    EXPECT_TRUE(shell.wait_page("hud", "return !!document.querySelector('[data-testid=claude-expanded-card]');", false));

    relay.type("EXIT0;");
    EXPECT_EQ(relay.wait_exit(), 0);
  });
}

TEST_F(HudAgentsE2E, ScreenshotsOfTheCardsInBothThemes) {
  run_shell([&](ShellWindows& shell) {
    ready(shell);
    const std::uint64_t hud = shell.xid("hud");
    auto s1 = post("sessions", {{"agent", "claude"}, {"source_name", "shop-api"}});
    ASSERT_TRUE(s1);
    const std::string shop = (*s1)["session_handle"];
    ASSERT_TRUE(post("sessions", {{"agent", "codex"}, {"source_name", "docs"}, {"can_reply", false}, {"latest_response", "Rebuilt the index."}}));
    for (const std::string t : {"light", "dark"}) {
      theme(shell, t);
      ASSERT_TRUE(post("responses", {{"session_handle", shop},
                                     {"text", "I renamed the helper and updated the three call sites.\nThe tests pass.\nShall I open a pull request?\n🔊 Renamed the helper; tests pass."},
                                     {"spoken_summary", "Renamed the helper; tests pass."}}));
      ASSERT_TRUE(has(shell, "compact-claude-pill"));
      shot(shell, hud, "compact-pill-" + t);
      view_shortcut();
      ASSERT_TRUE(has(shell, "claude-expanded-card"));
      shot(shell, hud, "expanded-card-" + t);
      shell.eval("hud", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return null;");
      ASSERT_TRUE(post("responses/finish", Json::object()));

      ASSERT_TRUE(post("questions", {{"session_handle", shop},
                                     {"questions", {{{"question", "Which database should the tests use?"},
                                                     {"options", {{{"label", "SQLite"}, {"description", "Fast, in memory"}}, "Postgres", "MySQL"}}}}}}));
      ASSERT_TRUE(has(shell, "claude-question-badge"));
      shot(shell, hud, "question-pill-" + t);
      view_shortcut();
      ASSERT_TRUE(has(shell, "agent-question-panel"));
      shot(shell, hud, "question-card-" + t);
      // Escape defers the question; the engine's deferral is acknowledged and the card goes
      shell.eval("hud", "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return null;");
      ASSERT_TRUE(shell.wait_page("hud", "return !!document.querySelector('[data-testid=agent-question-panel]');", false));

      auto p = post("permissions", {{"session_handle", shop}});
      ASSERT_TRUE(p);
      ASSERT_TRUE(has(shell, "claude-permission-pill"));
      shot(shell, hud, "permission-" + t);
      shell.eval("hud", "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Deny').click(); return null;");
      ASSERT_TRUE(shell.wait_page("hud", "return !!document.querySelector('[data-testid=claude-permission-pill]');", false));
      ASSERT_TRUE(poll_until([&] { return !tq_test::window_viewable(hud); }, 8s)) << "the HUD stayed up with nothing to show";
    }
  });
}

}  // namespace
