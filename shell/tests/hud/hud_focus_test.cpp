/*
 * Exercises the window functions behind the HUD commands: passing the foreground to the HUD and
 * back, placement, redraw, hiding the recording control, and the text of system errors. The fakes
 * record each native call as a string, so comparing the lists pins order, values and flags
 * together. For focus, a Desk carries the remembered window from one call to the next: true fills
 * the slot, false reads and empties it, so a hand-back needs a true first. Placement and redraw
 * keep no such state and get a fresh FakeAccess per case. Failures are injected by setting a fail
 * field before the call.
 */
#include "hud_focus.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "hud_test_support.hpp"

namespace {

using hud_test::FakeAccess;
using hud_test::Lines;
using platform::ws_ex::kNoActivate;

// The ids show up in the recorded calls, so set_foreground(7) is the HUD and set_foreground(100)
// the editor.
constexpr platform::WindowId kHud = 7;
constexpr platform::WindowId kEditor = 100;
constexpr platform::WindowId kOther = 200;

// The HUD (owned by this thread) and an editor and another application
// (owned by other threads); the editor has the foreground.
struct Desk {
  // Starts visible with the no-activate bit as its sole extended style, so clearing that bit gives
  // 0x0.
  FakeAccess hud{kHud, platform::ws::kPopup | platform::ws::kVisible, kNoActivate};
  platform::FakeDesktop desktop;
  // Must be the same object for both halves of a hand-over, since it is where the editor is kept
  // between the calls.
  shell::PreviousForegroundWindow previous;
  Lines log;

  Desk() {
    // The values are exists, visible and owning thread. Threads 1 and 2 are the pair seen in
    // attach(1,2).
    desktop.windows[kHud] = {true, true, 1};
    desktop.windows[kEditor] = {true, true, 2};
    desktop.windows[kOther] = {true, true, 3};
    desktop.foreground = kEditor;
  }
  platform::Status focusable(bool value) {
    return shell::set_hud_window_focusable(hud, desktop, previous, value, log.sink());
  }
  // Copies the slot under its own mutex, the lock that guards it.
  std::optional<platform::WindowId> remembered() {
    std::lock_guard lock(previous.mutex);
    return previous.window;
  }
  // Reads the current style and not the recording, so it also shows a style that was left in place
  // after a failed call.
  bool noactivate() { return (hud.window.get_long(platform::kGwlExStyle) & kNoActivate) != 0; }
};

TEST(HudFocus, TakesTheForegroundAndHandsItBack) {
  Desk d;
  ASSERT_TRUE(d.focusable(true).ok());
  EXPECT_EQ(d.remembered(), kEditor);
  EXPECT_FALSE(d.noactivate());
  // The style write comes first and the refresh after it. Both position and size are zero in the
  // refresh, which is there to apply the style and not to move the window.
  EXPECT_EQ(d.hud.window.calls,
            (std::vector<std::string>{"set_long(-20,0x0)", "set_window_pos(0,0,0,0,0x37)"}));
  // Input attached to the editor's thread only around the three calls.
  EXPECT_EQ(d.desktop.calls, (std::vector<std::string>{"attach(1,2)", "set_foreground(7)", "set_active(7)",
                                                       "set_focus(7)", "detach(1,2)"}));
  EXPECT_EQ(d.desktop.foreground, kHud);

  // The recordings pile up, so they are cleared to see the second call by itself.
  d.desktop.calls.clear();
  d.hud.window.calls.clear();
  ASSERT_TRUE(d.focusable(false).ok());
  EXPECT_TRUE(d.noactivate());
  EXPECT_EQ(d.hud.window.calls,
            (std::vector<std::string>{"set_long(-20,0x8000000)", "set_window_pos(0,0,0,0,0x37)"}));
  // The HUD runs on this thread: nothing to attach when it hands back.
  EXPECT_EQ(d.desktop.calls,
            (std::vector<std::string>{"set_foreground(100)", "set_active(100)", "set_focus(100)"}));
  EXPECT_EQ(d.desktop.foreground, kEditor);
  // Handing back empties the slot, so a further false has no window to bring forward.
  EXPECT_EQ(d.remembered(), std::nullopt);
  EXPECT_EQ(d.log.lines, (std::vector<std::string>{"[HUD] native focusable applied focusable=true",
                                                   "[HUD] native focusable applied focusable=false"}));
}

TEST(HudFocus, ForegroundScenarios) {
  struct Row {
    const char* what;
    std::function<void(Desk&)> between;  // after the first true, before the check
    bool second;                         // the second call's argument
    platform::WindowId foreground_after;
    std::optional<platform::WindowId> remembered_after;
  };
  // Each row changes the desktop after a successful true. In all the false rows the slot ends up
  // empty, even if the hand-back was skipped or refused. If the user has moved to another window,
  // that one keeps the foreground; if the editor is closed or hidden, the HUD keeps it.
  const Row rows[] = {
      {"a second true keeps the editor remembered", [](Desk&) {}, true, kHud, kEditor},
      {"the user moved elsewhere: nothing handed back", [](Desk& d) { d.desktop.foreground = kOther; }, false,
       kOther, std::nullopt},
      {"the editor was closed", [](Desk& d) { d.desktop.windows[kEditor].exists = false; }, false, kHud,
       std::nullopt},
      {"the editor was hidden", [](Desk& d) { d.desktop.windows[kEditor].visible = false; }, false, kHud,
       std::nullopt},
      {"the system refuses the hand-back", [](Desk& d) { d.desktop.refuse_foreground = true; }, false, kHud,
       std::nullopt},
  };
  for (const auto& row : rows) {
    Desk d;
    ASSERT_TRUE(d.focusable(true).ok()) << row.what;
    row.between(d);
    d.hud.window.calls.clear();
    d.desktop.calls.clear();
    // A hand-back that cannot happen is not an error: the call still succeeds, sets the style and
    // logs.
    ASSERT_TRUE(d.focusable(row.second).ok()) << row.what;
    EXPECT_EQ(d.desktop.foreground, row.foreground_after) << row.what;
    EXPECT_EQ(d.remembered(), row.remembered_after) << row.what;
    EXPECT_EQ(d.noactivate(), !row.second) << row.what;
    EXPECT_EQ(d.log.lines.back(), std::string("[HUD] native focusable applied focusable=") +
                                      (row.second ? "true" : "false"))
        << row.what;
  }

  // Two true calls: the second writes no style, refreshes nothing, and the
  // foreground call returns at once.
  Desk d;
  ASSERT_TRUE(d.focusable(true).ok());
  d.hud.window.calls.clear();
  d.desktop.calls.clear();
  // The bit is already clear and the HUD is already in front, so neither fake records anything.
  // The first loop row shows that the editor stays remembered and is not replaced by the HUD.
  ASSERT_TRUE(d.focusable(true).ok());
  EXPECT_TRUE(d.hud.window.calls.empty());
  EXPECT_TRUE(d.desktop.calls.empty());
}

TEST(HudFocus, FalseWithoutAnEarlierTrueOnlySetsTheStyle) {
  Desk d;
  // Changes the style without leaving an entry in calls, so the exact list below holds just what
  // the function did.
  d.hud.window.poke_long(platform::kGwlExStyle, 0);  // activatable at the start
  ASSERT_TRUE(d.focusable(false).ok());
  EXPECT_TRUE(d.noactivate());
  EXPECT_EQ(d.hud.window.calls,
            (std::vector<std::string>{"set_long(-20,0x8000000)", "set_window_pos(0,0,0,0,0x37)"}));
  // The slot is empty, so there is nowhere to hand the foreground to, and the desktop is left
  // alone.
  EXPECT_TRUE(d.desktop.calls.empty());
  EXPECT_EQ(d.log.lines, std::vector<std::string>{"[HUD] native focusable applied focusable=false"});
}

TEST(HudFocus, RefreshFailureAnswersAtOnce) {
  {  // true: the editor is already remembered, the HUD is not brought forward
    Desk d;
    d.hud.window.fail_set_window_pos = hud_test::system_failure();
    const auto result = d.focusable(true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Access is denied. (0x80070005)");
    // Remembering happens before the style is refreshed, and taking the foreground after it. A
    // refresh failure therefore leaves the first done and the second undone.
    EXPECT_EQ(d.remembered(), kEditor);
    EXPECT_FALSE(d.noactivate()) << "the style stays written";
    EXPECT_TRUE(d.desktop.calls.empty());
    EXPECT_TRUE(d.log.lines.empty());
  }
  {  // false: the slot is untouched
    Desk d;
    ASSERT_TRUE(d.focusable(true).ok());
    d.hud.window.fail_set_window_pos = hud_test::system_failure();
    d.desktop.calls.clear();
    ASSERT_FALSE(d.focusable(false).ok());
    // Since the failure comes before the slot is read and emptied, a later false still has a
    // window to hand back to.
    EXPECT_EQ(d.remembered(), kEditor);
    EXPECT_TRUE(d.desktop.calls.empty());
  }
  {  // no native window
    Desk d;
    d.hud.fail_native = "window handle unavailable";
    const auto result = d.focusable(true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "window handle unavailable");
    // The native window is looked up before anything is remembered, so this failure leaves no
    // trace in the slot.
    EXPECT_EQ(d.remembered(), std::nullopt);
  }
}

// The target is on thread 3, but the attach is between threads 1 and 2: what matters is the thread
// that owns the current foreground window, not the target's. A refused attach does not stop the
// three focus calls; it just leaves nothing to detach.
TEST(HudFocus, ForceForegroundAttachesOnlyToAnotherThreadAndOnlyWhenThatWorked) {
  struct Row {
    const char* what;
    platform::WindowId foreground;
    bool refuse_attach;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"target already in front", kOther, false, {}},
      {"no foreground window", 0, false, {"set_foreground(200)", "set_active(200)", "set_focus(200)"}},
      {"foreground on this thread", kHud, false, {"set_foreground(200)", "set_active(200)", "set_focus(200)"}},
      {"attach refused: no detach", kEditor, true,
       {"attach(1,2)", "set_foreground(200)", "set_active(200)", "set_focus(200)"}},
  };
  for (const auto& row : rows) {
    Desk d;
    d.desktop.foreground = row.foreground;
    d.desktop.refuse_attach = row.refuse_attach;
    shell::force_foreground_window(d.desktop, kOther);
    EXPECT_EQ(d.desktop.calls, row.expected) << row.what;
  }
}

TEST(HudPlacement, ConvertsEachValueToPhysicalPixels) {
  struct Row {
    const char* what;
    double scale;
    std::function<platform::Status(FakeAccess&)> call;
    std::string expected;
  };
  // Every value is scaled and then rounded, with halves going away from zero. At 1.5, 100.5
  // becomes 150.75 and then 151, and 361 becomes 541.5 and then 542. At 2, 0.25 becomes 0.5 and
  // then 1. Results outside the 32-bit range stop at its ends, so 3e9 becomes 2147483647.
  const Row rows[] = {
      {"bounds at 1.5", 1.5, [](FakeAccess& a) { return shell::set_hud_bounds(a, 100.5, 20, 361, 80); },
       "set_window_pos(151,30,542,120,0x14)"},
      {"bounds at 1.25 are not derived from the corners", 1.25,
       [](FakeAccess& a) { return shell::set_hud_bounds(a, 10.2, 0, 100, 40); }, "set_window_pos(13,0,125,50,0x14)"},
      {"bounds saturate", 1, [](FakeAccess& a) { return shell::set_hud_bounds(a, -1e12, 1e12, 3e9, 0.4); },
       "set_window_pos(-2147483648,2147483647,2147483647,0,0x14)"},
      {"position keeps the size", 1,
       [](FakeAccess& a) { return shell::set_current_window_logical_position(a, -10.5, 20.5); },
       "set_window_pos(-11,21,0,0,0x15)"},
      {"position at 2", 2, [](FakeAccess& a) { return shell::set_current_window_logical_position(a, 0.25, 3); },
       "set_window_pos(1,6,0,0,0x15)"},
  };
  for (const auto& row : rows) {
    FakeAccess access;
    access.scale = row.scale;
    ASSERT_TRUE(row.call(access).ok()) << row.what;
    EXPECT_EQ(access.window.calls, std::vector<std::string>{row.expected}) << row.what;
    // The scale factor is asked for before the native window, so if both were to fail, the scale
    // error would be the answer.
    EXPECT_EQ(access.lookups, (std::vector<std::string>{"scale_factor", "native_window"})) << row.what;
  }
}

TEST(HudPlacement, Failures) {
  struct Row {
    const char* what;
    // Injects one failure into a fresh fake, so the expected text has a single possible source.
    std::function<void(FakeAccess&)> arrange;
    std::function<platform::Status(FakeAccess&)> call;
    std::string expected;
  };
  auto bounds = [](FakeAccess& a) { return shell::set_hud_bounds(a, 1, 2, 3, 4); };
  auto position = [](FakeAccess& a) { return shell::set_current_window_logical_position(a, 1, 2); };
  auto redraw = [](FakeAccess& a) { return shell::redraw_current_window(a); };
  // Errors pass through unchanged except for a refused redraw, which gets the prefix "current
  // window redraw failed: ". A redraw that cannot get its handle has no prefix.
  const Row rows[] = {
      {"bounds refused", [](FakeAccess& a) { a.window.fail_set_window_pos = hud_test::system_failure(); }, bounds,
       "Access is denied. (0x80070005)"},
      {"bounds without a scale factor", [](FakeAccess& a) { a.fail_scale = "no scale"; }, bounds, "no scale"},
      {"position refused", [](FakeAccess& a) { a.window.fail_set_window_pos = hud_test::system_failure("", 0x80004005); },
       position, "0x80004005"},
      {"position without a handle", [](FakeAccess& a) { a.fail_native = "no handle"; }, position, "no handle"},
      {"redraw refused", [](FakeAccess& a) { a.window.fail_redraw = hud_test::system_failure("Invalid window handle.\r\n", 0x80070578); },
       redraw, "current window redraw failed: Invalid window handle. (0x80070578)"},
      {"redraw without a handle", [](FakeAccess& a) { a.fail_native = "no handle"; }, redraw, "no handle"},
  };
  for (const auto& row : rows) {
    FakeAccess access;
    row.arrange(access);
    const auto result = row.call(access);
    ASSERT_FALSE(result.ok()) << row.what;
    EXPECT_EQ(result.error().message, row.expected) << row.what;
  }

  // The success case needs its own fake, since the loop above covers failures alone.
  FakeAccess access;
  ASSERT_TRUE(shell::redraw_current_window(access).ok());
  EXPECT_EQ(access.window.calls, std::vector<std::string>{"redraw(0x585)"});
}

TEST(HideRecordingControl, HidesAndLogsOnlyWhenTheWindowExists) {
  Lines log;
  // A null pointer stands for a window that does not exist. That is success, and the log stays
  // empty because nothing was hidden.
  ASSERT_TRUE(shell::hide_recording_control_window(nullptr, log.sink()).ok());
  EXPECT_TRUE(log.lines.empty());

  FakeAccess hidden(9, platform::ws::kPopup, 0);  // already hidden: still logged
  ASSERT_TRUE(shell::hide_recording_control_window(&hidden, log.sink()).ok());
  EXPECT_EQ(hidden.window.calls, std::vector<std::string>{"show_window(hide)"});
  EXPECT_EQ(log.lines, std::vector<std::string>{"[HUD] dedicated recording control hidden before main claim"});

  FakeAccess broken;
  broken.fail_native = "window handle unavailable";
  // A window that exists but has no native handle is an error, unlike the null case above.
  const auto result = shell::hide_recording_control_window(&broken, log.sink());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "window handle unavailable");
}

TEST(SystemErrorText, MessageWithoutTrailingSpaceThenTheCode) {
  struct Row {
    const char* message;
    std::uint32_t code;
    const char* expected;
  };
  // Trailing spaces, tabs and line ends are cut. If no text remains, the code stands alone without
  // parentheses. Codes are padded to eight upper-case hex digits, so 0x1 prints as 0x00000001.
  const Row rows[] = {
      {"Access is denied.\r\n", 0x80070005, "Access is denied. (0x80070005)"},
      {"Invalid window handle. \t", 0x80070578, "Invalid window handle. (0x80070578)"},
      {"", 0x80004005, "0x80004005"},
      {" \r\n", 0x8007000E, "0x8007000E"},
      {"done", 0x1, "done (0x00000001)"},
  };
  for (const auto& row : rows) {
    // The error stores its code as a signed int, so 0x8007000E is held as -2147024882. The text
    // must show it as unsigned again.
    EXPECT_EQ(shell::system_error_text(platform::Error(row.message, static_cast<int>(row.code))), row.expected);
  }
}

}  // namespace
