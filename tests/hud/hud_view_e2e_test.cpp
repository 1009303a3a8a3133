// The HUD's views in the real shell: the stand-in engine's dictation messages
// bring the HUD window up where it belongs without taking the activation,
// the live preview shows the words, the window hides after the delay; the
// recording control's click hands over to the HUD's arming control in the
// same place; the snap guide lets the pointer through. Screenshots of every
// HUD state in both themes go to build/screenshots/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// The private display is 1280 x 800 at scale 1 with no panel: the pill
// anchor defaults to (580, 640).
constexpr int kPillX = 560, kPillY = 618;               // 160 x 80
constexpr int kPreviewX = 460, kPreviewY = 500;         // 360 x 192
constexpr int kControlX = 598, kControlY = 638;         // the recording control, 84 x 40
constexpr int kArmingX = 574, kArmingY = 632;           // the HUD's control modes, 132 x 52

const std::filesystem::path kShots = TQ_SCREENSHOT_DIR;

// (The page moves the window after the pointer's events have reached it,
// which a loaded machine may take seconds to do.)
bool geometry_is(std::uint64_t xid, int x, int y, int w, int h) {
  return poll_until(
      [&] {
        auto g = tq_test::window_geometry(xid);
        return g && g->x == x && g->y == y && g->width == w && g->height == h;
      },
      std::chrono::seconds(10));
}

std::string geometry_of(std::uint64_t xid) {
  auto g = tq_test::window_geometry(xid);
  return g ? std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->width) + "x" +
                 std::to_string(g->height)
           : "none";
}

class HudViewE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    standin_ = Standin::start(TQ_STANDIN_MAIN, &why);
    ASSERT_NE(standin_, nullptr) << why;
    ASSERT_TRUE(standin_->call("PUT", "/__standin/state", {{"eula_state", "ready"}}));
  }

  // The HUD's page has mounted, placed its window once and holds its socket.
  void ready(ShellWindows& shell) {
    ASSERT_TRUE(wait_hud_ready(shell)) << "the HUD's page never placed its window";
    ASSERT_TRUE(poll_until([&] { return standin_->sockets() >= 2; }, 15s)) << "the HUD windows did not connect";
    std::this_thread::sleep_for(300ms);
  }

  // The settings window's wish for the recording control, as it writes it.
  void want_control(ShellWindows& shell) {
    shell.eval("main",
               "localStorage.setItem('tq-screen-reader-detected', 'false');"
               "localStorage.setItem('tq-recording-control-visible', 'true');"
               "await window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd: 'plugin:event|emit',"
               " args: {event: 'recording-control-visibility-changed', payload: true}}));"
               "return null;");
  }

  void theme(ShellWindows& shell, const std::string& name) {
    shell.eval("main",
               "localStorage.setItem('tq-theme', args);"
               "await window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd: 'plugin:event|emit',"
               " args: {event: 'theme-changed', payload: args}}));"
               "return null;",
               name);
  }

  Json run(const Json& body) {
    auto r = standin_->call("POST", "/__standin/dictation/run", body);
    EXPECT_TRUE(r) << body.dump();
    return r.value_or(Json());
  }

  void frames(const Json& steps) {
    EXPECT_TRUE(standin_->call("POST", "/__standin/dictation/script", {{"steps", steps}, {"wait", true}}));
  }

  // The send time of the last frame of a type (and phase) sent so far.
  std::optional<double> sent_at(const std::string& type, const std::string& phase = "") {
    std::optional<double> at;
    for (const auto& f : standin_->sent_frames()) {
      if (f.value("type", Json()) == type && (phase.empty() || f.value("phase", Json()) == phase))
        at = f["mono_ms"].get<double>();
    }
    return at;
  }

  void shot(ShellWindows& shell, std::uint64_t xid, const std::string& name) {
    auto g = tq_test::window_geometry(xid);
    ASSERT_TRUE(g.has_value());
    std::this_thread::sleep_for(600ms);  // springs and fades settle
    const int pad = 24;
    EXPECT_TRUE(shell.screenshot(g->x - pad, g->y - pad, g->width + 2 * pad, g->height + 2 * pad, kShots / ("hud-" + name + ".png")))
        << name;
  }

  std::unique_ptr<Standin> standin_;
};

TEST_F(HudViewE2E, AShortcutDictationShowsThePreviewInPlaceWithoutTakingTheActivationAndHidesAfterTheDelay) {
  run_shell([&](ShellWindows& shell) {
    ready(shell);
    tq_test::ForeignWindow editor("editor");
    ASSERT_TRUE(poll_until([&] { return tq_test::active_window() == editor.id(); }));
    const std::uint64_t hud = shell.xid("hud");
    ASSERT_NE(hud, 0u);
    XWatch watch(hud);
    EXPECT_FALSE(tq_test::window_viewable(hud));

    run({{"origin", "push_to_talk"}, {"preview_enabled", true}, {"preview_interval_ms", 60},
         {"text", "Words appear in the preview card as they are recognised"}});
    const auto recording = sent_at("dictation.state", "recording");
    ASSERT_TRUE(recording);
    ASSERT_TRUE(watch.wait_for(XWatch::Event::Map, *recording)) << "the HUD window was not mapped";
    EXPECT_TRUE(geometry_is(hud, kPreviewX, kPreviewY, 360, 192)) << geometry_of(hud);
    EXPECT_FALSE(poll_until([&] { return tq_test::active_window() != editor.id(); }, 500ms))
        << "showing the HUD took the activation";
    EXPECT_TRUE(watch.wait_for(XWatch::Event::Damage, *recording)) << "the HUD was never painted";
    // Shown by the framework (the clean owner): no clip region of the shell's.
    EXPECT_EQ(tq_test::window_shape(hud), std::nullopt);

    EXPECT_TRUE(shell.wait_page("hud",
                                "const t = document.querySelector('[data-testid=preview-text]');"
                                "return !!t && t.textContent.startsWith('Words appear in the preview');",
                                true))
        << "the preview text did not appear";

    ASSERT_TRUE(standin_->call("POST", "/__standin/dictation/complete", Json::object()));
    ASSERT_TRUE(poll_until([&] { return sent_at("dictation.state", "idle").has_value(); }, 5s));
    const double idle = *sent_at("dictation.state", "idle");
    const auto unmapped = watch.wait_for(XWatch::Event::Unmap, idle, 5s);
    ASSERT_TRUE(unmapped) << "the HUD did not hide after the dictation";
    EXPECT_GE(*unmapped - idle, 300.0) << "hidden before the hide delay";
    EXPECT_LT(*unmapped - idle, 1500.0);
    EXPECT_EQ(tq_test::active_window(), editor.id());
  });
}

TEST_F(HudViewE2E, TheRecordingControlsClickStartsArmingInTheSamePlace) {
  ASSERT_TRUE(standin_->call("PUT", "/__standin/dictation/config", {{"start_delay_ms", 700}}));
  run_shell([&](ShellWindows& shell) {
    ready(shell);
    tq_test::ForeignWindow editor("editor");
    ASSERT_TRUE(poll_until([&] { return tq_test::active_window() == editor.id(); }));
    const std::uint64_t hud = shell.xid("hud");
    const std::uint64_t control = shell.xid("recording-control");
    want_control(shell);

    ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(control); }, 10s)) << "the recording control never showed";
    EXPECT_TRUE(geometry_is(control, kControlX, kControlY, 84, 40)) << geometry_of(control);
    EXPECT_FALSE(tq_test::window_viewable(hud));

    // Over the bar the launcher opens; its button starts a dictation.
    ASSERT_EQ(std::system("xdotool mousemove 640 658"), 0);
    ASSERT_TRUE(shell.wait_page("recording-control", "return !!document.querySelector('[data-testid=recording-control-launcher]');", true))
        << "the launcher did not open under the pointer";
    // (once it has sprung open: while it grows, its button is still clipped)
    ASSERT_TRUE(shell.wait_page("recording-control",
                                "return document.querySelector('[data-testid=persistent-recording-vessel]').getBoundingClientRect().height;",
                                36));
    XWatch watch(hud);
    ASSERT_EQ(std::system("xdotool click 1"), 0);

    ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(hud); }, 3s)) << "the HUD did not take over";
    EXPECT_TRUE(geometry_is(hud, kArmingX, kArmingY, 132, 52)) << geometry_of(hud);
    EXPECT_TRUE(poll_until([&] { return !tq_test::window_viewable(control); }, 3s)) << "both windows stayed visible";
    EXPECT_TRUE(shell.wait_page("hud", "return !!document.querySelector('[data-testid=hud-arming-indicator]');", true));
    EXPECT_EQ(tq_test::active_window(), editor.id()) << "the click moved the activation";

    EXPECT_TRUE(shell.wait_page("hud", "return !!document.querySelector('[data-testid=hud-recording-controls]');", true, 5s))
        << "the recording controls did not replace the arming control";
    auto start = standin_->call("GET", "/__standin/dictation");
    ASSERT_TRUE(start);
    EXPECT_EQ((*start)["origin"], "hud");

    // Cancel: the HUD hides after its delay, parks, and the control comes back in its place.
    shell.eval("hud", "document.querySelector('[aria-label=\"Cancel dictation\"]').click(); return null;");
    EXPECT_TRUE(poll_until([&] { return tq_test::window_viewable(control); }, 5s)) << "the control did not come back";
    EXPECT_FALSE(tq_test::window_viewable(hud));
    EXPECT_TRUE(geometry_is(control, kControlX, kControlY, 84, 40)) << geometry_of(control);
  });
}

// Two ways a person grabs the control, each followed at once by a quick pull:
// swooping onto the resting bar and pressing while the launcher is still
// opening (the pull starts while the page is busy and has not yet read where
// its window is), and pressing beside the open launcher's Start button.
TEST_F(HudViewE2E, DraggingTheControlShowsASnapGuideThatLetsThePointerThrough) {
  struct Grab {
    const char* how;
    int x, y;
    bool launcher_open;
  };
  for (const Grab& grab : {Grab{"on the resting bar at once", 640, 658, false}, Grab{"beside the launcher's button", 612, 658, true}}) {
    SCOPED_TRACE(grab.how);
    auto at = [](int x, int y) { return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y); };
    run_shell([&](ShellWindows& shell) {
      ready(shell);
      const std::uint64_t control = shell.xid("recording-control");
      const std::uint64_t guide = shell.xid("snap-guide");
      want_control(shell);
      ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(control); }, 10s));

      if (grab.launcher_open) {
        ASSERT_EQ(std::system(at(grab.x, grab.y).c_str()), 0);
        ASSERT_TRUE(shell.wait_page("recording-control",
                                    "const v = document.querySelector('[data-testid=persistent-recording-vessel]');"
                                    "return !!document.querySelector('[data-testid=recording-control-launcher]') && "
                                    "v.getBoundingClientRect().height;",
                                    36))
            << "the launcher did not open under the pointer";
        ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
      } else {
        ASSERT_EQ(std::system((at(grab.x, grab.y) + " mousedown 1").c_str()), 0);
      }
      for (int dx = 4; dx <= 20; dx += 4) {
        ASSERT_EQ(std::system(at(grab.x + dx, grab.y - dx * 5).c_str()), 0);
        std::this_thread::sleep_for(30ms);
      }
      ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(guide); }, 10s)) << "no snap guide during the drag";
      auto g = tq_test::window_geometry(guide);
      ASSERT_TRUE(g);
      EXPECT_EQ(g->width, 1);
      EXPECT_EQ(g->height, 800);
      EXPECT_NEAR(g->x, 640, 1);
      EXPECT_EQ(tq_test::window_shape(guide, /*input=*/true), std::vector<tq_test::ShapeRect>{})
          << "the snap guide takes pointer input";
      // 20 px off the centre line: snapped onto it, and as far up as the pointer went.
      EXPECT_TRUE(geometry_is(control, kControlX, kControlY - 100, 84, 40)) << geometry_of(control);

      ASSERT_EQ(std::system(at(grab.x + 200, grab.y - 100).c_str()), 0);
      EXPECT_TRUE(geometry_is(control, kControlX + 200, kControlY - 100, 84, 40)) << geometry_of(control);
      ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
      EXPECT_TRUE(poll_until([&] { return !tq_test::window_viewable(guide); }, 10s));
      EXPECT_TRUE(shell.wait_page("main", "return localStorage.getItem('hud-position');",
                                  Json(Json{{"x", 780}, {"y", 540}}.dump())))
          << "the anchor of the final place was not stored: "
          << shell.eval("main", "return localStorage.getItem('hud-position');").dump();
    });
    if (HasFatalFailure()) return;
  }
}

TEST_F(HudViewE2E, ScreenshotsOfEveryStateInBothThemes) {
  ASSERT_TRUE(standin_->call("PUT", "/__standin/dictation/config", {{"start_delay_ms", 2000}, {"processing_ms", 900}}));
  run_shell([&](ShellWindows& shell) {
    ready(shell);
    const std::uint64_t hud = shell.xid("hud");
    auto shown = [&] { return poll_until([&] { return tq_test::window_viewable(hud); }, 5s); };
    auto hidden = [&] { return poll_until([&] { return !tq_test::window_viewable(hud); }, 8s); };
    auto wait_for = [&](const std::string& test_id) {
      return shell.wait_page("hud", "return !!document.querySelector('[data-testid=\"" + test_id + "\"]');", true, 5s) ||
             (ADD_FAILURE() << "no " << test_id, false);
    };
    for (const std::string t : {"light", "dark"}) {
      theme(shell, t);
      ASSERT_TRUE(shell.wait_page("hud", "return document.querySelector('[data-testid=hud-root]').dataset.hudPalette;",
                                  "desktop-" + t));
      // A shortcut dictation with a profile: the level meter, then the spinner, then a notice.
      run({{"origin", "toggle"}, {"profile", {{"profile_id", "email"}, {"name", "Email"}}}});
      ASSERT_TRUE(shown());
      wait_for("hud-profile-mark");
      shot(shell, hud, "pill-recording-" + t);
      ASSERT_TRUE(standin_->call("POST", "/__standin/dictation/complete",
                                 {{"notice", {{"type", "enhancement.timeout"}, {"provider", "openai"}}}}));
      wait_for("dictation-processing-spinner");
      shot(shell, hud, "pill-processing-" + t);
      wait_for("hud-enhance-timeout");
      shot(shell, hud, "notice-enhance-timeout-" + t);
      ASSERT_TRUE(hidden());

      for (const auto& [frame, id] : std::vector<std::pair<Json, std::string>>{
               {{{"type", "enhancement.error"}, {"provider", "anthropic"}}, "hud-enhance-error"},
               {{{"type", "recording.blocked"}, {"reason", "eula_acceptance_required"}}, "hud-blocked"},
               {{{"type", "pin.failed"}}, "hud-pin-failed"},
               {{{"type", "pin.toggled"}, {"pinned", true}}, "hud-pin-pinned"},
               {{{"type", "pin.routed"}}, "hud-pin-routed"}}) {
        frames(Json::array({{{"frame", frame}}}));
        ASSERT_TRUE(shown()) << id;
        wait_for(id);
        shot(shell, hud, "notice-" + id.substr(4) + "-" + t);
        ASSERT_TRUE(hidden()) << id;
      }

      // The live preview, compact and expanded.
      run({{"origin", "push_to_talk"}, {"preview_enabled", true}, {"preview_interval_ms", 40},
           {"profile", {{"profile_id", "code"}, {"name", "Code"}}},
           {"text", "The preview card shows the words as they come, and the newest line stays in view while the "
                    "dictation goes on for longer than three lines of text in the compact card."}});
      ASSERT_TRUE(shown());
      wait_for("live-preview-card");
      std::this_thread::sleep_for(1500ms);
      shot(shell, hud, "preview-" + t);
      shell.eval("hud", "document.querySelector('[aria-label=\"Expand preview\"]').click(); return null;");
      ASSERT_TRUE(shell.wait_page("hud", "return document.querySelector('[data-testid=live-preview-card]').dataset.expanded;", "true"));
      // centred on the work area
      ASSERT_TRUE(poll_until([&] {
        auto g = tq_test::window_geometry(hud);
        return g && g->width == 560 && g->x == 360 && g->y == (800 - g->height) / 2;
      })) << geometry_of(hud);
      std::this_thread::sleep_for(500ms);
      shot(shell, hud, "preview-expanded-" + t);
      ASSERT_TRUE(standin_->call("POST", "/__standin/dictation/cancel", Json::object()));
      ASSERT_TRUE(hidden());

      // A dictation started from the recording control: arming, the recording controls, the finish spinner.
      want_control(shell);
      ASSERT_TRUE(poll_until([&] { return tq_test::window_viewable(shell.xid("recording-control")); }, 10s));
      shot(shell, shell.xid("recording-control"), "recording-control-" + t);
      ASSERT_TRUE(standin_->call("POST", "/api/dictation/start", Json::object()));
      shell.eval("recording-control",
                 "await window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd: 'plugin:event|emit',"
                 " args: {event: 'recording-control-start-pending', payload: true}})); return null;");
      ASSERT_TRUE(shown());
      wait_for("hud-arming-indicator");
      shot(shell, hud, "control-arming-" + t);
      wait_for("hud-recording-controls");
      shot(shell, hud, "control-recording-" + t);
      shell.eval("hud", "document.querySelector('[aria-label=\"Finish and type\"]').click(); return null;");
      wait_for("dictation-processing-spinner");
      shot(shell, hud, "control-processing-" + t);
      ASSERT_TRUE(hidden());
      shell.eval("main",
                 "localStorage.setItem('tq-recording-control-visible', 'false');"
                 "await window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd: 'plugin:event|emit',"
                 " args: {event: 'recording-control-visibility-changed', payload: false}})); return null;");
      ASSERT_TRUE(poll_until([&] { return !tq_test::window_viewable(shell.xid("recording-control")); }, 5s));
    }
  });
}

}  // namespace
