/*
 * Checks how a logical HUD region becomes physical pixels and how the HUD commands change a
 * window's styles, region and visibility. The conversion tests call their functions directly,
 * while the command tests run against a FakeAccess, whose in-memory window records native calls as
 * strings, and a Lines collector for log text. Expected lists therefore pin the order of the calls
 * as well as the final state. For a region request that order is validation, style guard, stripped
 * styles, nonclient policy, region and finally the show. The borderless commands share the window
 * but go their own way, without a guard.
 */
#include "hud_region.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hud_test_support.hpp"

namespace {

using hud_test::FakeAccess;
using hud_test::Lines;
using platform::Region;
using shell::PhysicalRegion;
using shell::RegionRequest;

// Requests carry doubles, so these values can reach both the conversion, which must still answer
// an integer, and the validation, which must refuse them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Stripping leaves 0x80000000 of this style and 0x8 of the extended one below, the values that the
// call lists expect.
constexpr std::uint64_t kFramed = 0x80CF0000;     // popup with every frame style
constexpr std::uint64_t kFramedEx = 0x00060709;   // topmost with every frame exstyle

// The product is rounded, not its factors: 0.25 x 2 = 0.5 gives 1, where rounding 0.25 first would
// give 0. Results beyond the 32-bit range end at kMax or kMin and a NaN in either factor gives 0,
// because converting such a double straight to an integer is undefined in C++.
TEST(PhysicalConversion, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Row {
    double value, scale;
    std::int32_t expected;
  };
  // -2.5 giving -3 rules out rounding halves to even as well as adding 0.5 before a floor, which
  // would both give -2. Near the ends of the range, 2147483646.6 reaches kMax by rounding alone,
  // while 1e12 needs the clamp.
  const Row rows[] = {
      {2.5, 1, 3},       {-2.5, 1, -3},       {-10.5, 1, -11},   {0.4999, 1, 0},        {10.2, 1.25, 13},
      {100.5, 1.5, 151}, {361, 1.5, 542},     {0.25, 2, 1},      {1e12, 1, kMax},       {-1e12, 1, kMin},
      {kInf, 1, kMax},   {-kInf, 1, kMin},    {kNaN, 1, 0},      {1, kNaN, 0},          {2147483647.4, 1, kMax},
      {-2147483648.4, 1, kMin}, {2147483646.6, 1, kMax}, {-2147483647.6, 1, kMin},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shell::to_physical(row.value, row.scale), row.expected) << row.value << " x " << row.scale;
  }
}

// Right is x + width and bottom is y + height, added in logical units and only then scaled and
// rounded. The corner diameter is 2 x radius x scale, rounded once: the pill at 1.5 gives 2 x 16 x
// 1.5 = 48.
TEST(PhysicalRegion, ScalesEdgesFromLogicalSumsAndDiameterFromTwoRadii) {
  struct Row {
    const char* what;
    // The initializers run in the order show, hide, restricted, x, y, width, height, radius;
    // restricted=false asks for the full window.
    RegionRequest request;
    double scale;
    PhysicalRegion expected;
    Region::Shape shape;
  };
  using S = Region::Shape;
  // The shape follows the rounded diameter and not the radius: 0.2 at scale 1 gives 0.4 and so 0,
  // a plain rectangle, whereas 0.25 gives 0.5 and so 1. In the first sum row, 0.32 + 100.32 =
  // 100.64 becomes 125.8 and so 126, where rounding 0.4 and 125.4 separately would end at 125.
  const Row rows[] = {
      {"radius 0.2 at 1 is a rectangle", {false, false, true, 0, 0, 100, 40, 0.2}, 1, {0, 0, 100, 40, 0}, S::Rectangle},
      {"radius 0.25 at 1 gives diameter 1", {false, false, true, 0, 0, 100, 40, 0.25}, 1, {0, 0, 100, 40, 1},
       S::RoundedRectangle},
      {"edges from the sum at 1.25", {false, false, true, 10.2, 0, 100, 40, 0}, 1.25, {13, 0, 138, 50, 0},
       S::Rectangle},
      // Right and bottom come from the rounded sum, not from the rounded left
      // plus the rounded size: these differ where both parts round the same way.
      {"sum at 1.25, parts round down", {false, false, true, 0.32, 0.32, 100.32, 40.32, 0}, 1.25, {0, 0, 126, 51, 0},
       S::Rectangle},
      {"sum at 1.25, parts round up", {false, false, true, 0.48, 0.48, 100.48, 40.48, 0}, 1.25, {1, 1, 126, 51, 0},
       S::Rectangle},
      {"sum at 1.5, parts round down", {false, false, true, 0.3, 0.3, 100.3, 40.3, 0}, 1.5, {0, 0, 151, 61, 0},
       S::Rectangle},
      {"sum at 1.5, parts round up", {false, false, true, 0.4, 0.4, 100.4, 40.4, 8}, 1.5, {1, 1, 151, 61, 24},
       S::RoundedRectangle},
      {"capsule 80 x 100 at 1", {false, false, true, 0, 0, 80, 100, 40}, 1, {0, 0, 80, 100, 80},
       S::RoundedRectangle},
      {"capsule 80 x 100 at 1.25", {false, false, true, 0, 0, 80, 100, 40}, 1.25, {0, 0, 100, 125, 100},
       S::RoundedRectangle},
      {"pill at 1.5", {false, false, true, 4, 6, 361, 80, 16}, 1.5, {6, 9, 548, 129, 48}, S::RoundedRectangle},
      {"card at 2", {false, false, true, 12.25, 3.75, 80, 100, 12}, 2, {25, 8, 185, 208, 48}, S::RoundedRectangle},
      {"full window at 1.5", {false, false, false, 0, 0, 160.5, 80, 0}, 1.5, {0, 0, 241, 120, 0}, S::Rectangle},
      {"huge box saturates", {false, false, true, -1e12, 0, 3e12, 1e12, 5e11}, 1, {kMin, 0, kMax, kMax, kMax},
       S::RoundedRectangle},
  };
  for (const auto& row : rows) {
    const PhysicalRegion got = shell::physical_region(row.request, row.scale);
    EXPECT_EQ(got, row.expected) << row.what;
    // Takes the converted result, so the shape is chosen from physical values alone and the edges
    // must come through unchanged, even the saturated ones.
    const Region region = shell::window_region(got);
    EXPECT_EQ(region.shape, row.shape) << row.what;
    EXPECT_EQ(region.rect, (platform::RegionRect{got.left, got.top, got.right, got.bottom})) << row.what;
  }
}

// Validation comes before native_window() is asked for, so a refused request leaves no guard, no
// style change and no log line. The rows also fix which message wins: show with hide first, then
// the finite, size and radius rules, then the rules for a full window.
TEST(ApplyHudRegion, RejectsBadRequestsBeforeTouchingTheWindow) {
  constexpr const char* kBoth = "HUD window cannot be shown and hidden in one mutation";
  constexpr const char* kInvalid = "HUD window region must be finite, non-empty, and have a valid corner radius";
  constexpr const char* kFull = "Full HUD window region must start at the window origin and be rectangular";
  struct Row {
    const char* what;
    RegionRequest request;
    const char* expected;
  };
  // The radius limit is half the smaller side: for 80 x 100 that is 40, so 40.5 is refused. An
  // unrestricted request goes through the value checks too, which is why a NaN x answers kInvalid
  // and not kFull.
  const Row rows[] = {
      {"show and hide", {true, true, true, 0, 0, 10, 10, 0}, kBoth},
      {"show and hide wins over bad values", {true, true, false, kNaN, 0, 0, 10, -1}, kBoth},
      {"width 0", {false, false, true, 0, 0, 0, 10, 0}, kInvalid},
      {"negative height", {false, false, true, 0, 0, 10, -1, 0}, kInvalid},
      {"negative radius", {false, false, true, 0, 0, 10, 10, -1}, kInvalid},
      {"radius above half the smaller side", {false, false, true, 0, 0, 80, 100, 40.5}, kInvalid},
      {"x not a number", {false, false, true, kNaN, 0, 10, 10, 0}, kInvalid},
      {"infinite y", {false, false, true, 0, kInf, 10, 10, 0}, kInvalid},
      {"infinite width", {false, false, true, 0, 0, kInf, 10, 0}, kInvalid},
      {"full window with bad values", {false, false, false, kNaN, 0, 10, 10, 0}, kInvalid},
      {"full window off the origin", {false, false, false, 1, 0, 10, 10, 0}, kFull},
      {"full window with y", {false, false, false, 0, 0.5, 10, 10, 0}, kFull},
      {"full window with a radius", {false, false, false, 0, 0, 10, 10, 2}, kFull},
  };
  for (const auto& row : rows) {
    // Starts with frame bits set, so an early strip would show up as a recorded call.
    FakeAccess access(7, kFramed, kFramedEx);
    Lines log;
    const auto result = shell::apply_hud_region(access, row.request, log.sink());
    ASSERT_FALSE(result.ok()) << row.what;
    EXPECT_EQ(result.error().message, row.expected) << row.what;
    EXPECT_TRUE(access.lookups.empty()) << row.what;
    EXPECT_TRUE(access.window.calls.empty()) << row.what;
    EXPECT_TRUE(log.lines.empty()) << row.what;
  }
}

// The guard goes in before the styles are written, and the region before the show, so the window
// does not appear unclipped. At 1.25 the left edge 10.2 gives 12.75 and so 13, the right edge
// 110.2 gives 137.75 and so 138, and the diameter is 2 x 12 x 1.25 = 30.
TEST(ApplyHudRegion, InstallsGuardStripsFramesClipsAndShowsWithoutActivation) {
  FakeAccess access(7, kFramed, kFramedEx);
  access.scale = 1.25;
  Lines log;
  ASSERT_TRUE(shell::apply_hud_region(access, {true, false, true, 10.2, 4, 100, 40, 12}, log.sink()).ok());

  EXPECT_EQ(access.window.calls, (std::vector<std::string>{
                                     "set_subclass(1)",
                                     "set_long(-16,0x80000000)",
                                     "set_long(-20,0x8)",
                                     "nonclient_policy",
                                     "round_rect_region(13,5,138,55,30)",
                                     "show_window(show_no_activate)",
                                 }));
  // The window is looked up before the scale, so an unavailable scale factor is noticed only after
  // the window has been found.
  EXPECT_EQ(access.lookups, (std::vector<std::string>{"native_window", "scale_factor"}));
  // style_before is read after the first strip. It already equals the target here, so there is
  // neither a second strip nor a frame refresh.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[HUD] frame style guard installed",
                           "[HUD] native region requested show=true hide=false restricted=true "
                           "style_before=0x80000000 style_target=0x80000000",
                           "[HUD] native window shown after region installation",
                       }));
  EXPECT_TRUE(access.window.is_visible());
  EXPECT_EQ(access.window.get_long(platform::kGwlStyle), 0x90000000u);  // visible, no frame
  EXPECT_EQ(access.window.subclass_count(), 1);

  // A later region replaces the shape; the window keeps one guard.
  ASSERT_TRUE(shell::apply_hud_region(access, {false, false, false, 0, 0, 160, 80, 0}, log.sink()).ok());
  // 160 x 80 at 1.25 is 200 x 100, and no radius means a plain rectangle without a diameter.
  EXPECT_EQ(access.window.region, (Region{Region::Shape::Rectangle, {0, 0, 200, 100}, 0}));
  EXPECT_EQ(access.window.subclass_count(), 1);
  EXPECT_TRUE(access.window.is_visible()) << "neither show nor hide leaves the visibility alone";
  EXPECT_EQ(log.lines.back(),
            "[HUD] native region requested show=false hide=false restricted=false style_before=0x90000000 "
            "style_target=0x90000000");
}

// poke_long changes the stored style without the guard stepping in. The caption therefore survives
// until the command reads the style again, and is logged as style_before=0x80C00000.
TEST(ApplyHudRegion, FrameThatReappearsBeforeTheRegionIsStrippedWithARefresh) {
  FakeAccess access(7, kFramed, 0);
  // Something puts a caption back while the policy is set.
  access.window.on_call = [](platform::FakeWindow& w, const std::string& call) {
    if (call == "nonclient_policy") w.poke_long(platform::kGwlStyle, 0x80C00000);
  };
  Lines log;
  ASSERT_TRUE(shell::apply_hud_region(access, {false, true, true, 0, 0, 50, 50, 0}, log.sink()).ok());
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[HUD] frame style guard installed",
                           "[HUD] native window hidden before region installation",
                           "[HUD] native region requested show=false hide=true restricted=true "
                           "style_before=0x80C00000 style_target=0x80000000",
                           "[HUD] native frame stripped style_after=0x80000000",
                       }));
  // Windows caches frame data, so a style written with set_long shows in the drawn frame only
  // after a set_window_pos. The two neighbouring indexes check that the refresh directly follows
  // the write.
  EXPECT_EQ(access.window.calls[5], "set_long(-16,0x80000000)");
  EXPECT_EQ(access.window.calls[6], "set_window_pos(0,0,0,0,0x37)");
}

// The two flags record how far a call got before its failure. Nothing is rolled back: a guard that
// is in stays in and stripped styles stay stripped. The previous region survives because no row
// gets as far as installing a new one.
TEST(ApplyHudRegion, FailuresAnswerTheirTextAndLeaveEarlierStepsInPlace) {
  const Region previous{Region::Shape::Rectangle, {0, 0, 5, 5}, 0};
  struct Row {
    const char* what;
    void (*arrange)(FakeAccess&);
    const char* expected;
    bool guard_installed;
    bool styles_stripped;
  };
  // A system error is reported as its text, without the trailing line break, followed by the code
  // in hexadecimal. In this table only the nonclient policy failure gets a prefix of its own.
  const Row rows[] = {
      {"native window unavailable", [](FakeAccess& a) { a.fail_native = "window handle unavailable"; },
       "window handle unavailable", false, false},
      {"subclass refused", [](FakeAccess& a) { a.window.fail_set_subclass = hud_test::system_failure(); },
       "Access is denied. (0x80070005)", false, false},
      {"nonclient policy", [](FakeAccess& a) { a.window.fail_nonclient_policy = hud_test::system_failure("", 0x80070006); },
       "HUD region nonclient policy restore failed: 0x80070006", true, true},
      {"frame refresh",
       [](FakeAccess& a) {
         // A failing set_window_pos alone would go unnoticed: the refresh is reached only when
         // frame bits are back after the policy step, so the caption has to be poked in as well.
         a.window.fail_set_window_pos = hud_test::system_failure();
         a.window.on_call = [](platform::FakeWindow& w, const std::string& call) {
           if (call == "nonclient_policy") w.poke_long(platform::kGwlStyle, 0x80C00000);
         };
       },
       "Access is denied. (0x80070005)", true, true},
      {"scale factor unavailable", [](FakeAccess& a) { a.fail_scale = "scale factor unavailable"; },
       "scale factor unavailable", true, true},
      {"region refused", [](FakeAccess& a) { a.window.fail_set_region = hud_test::system_failure("Not enough memory.", 0x8007000E); },
       "Not enough memory. (0x8007000E)", true, true},
  };
  for (const auto& row : rows) {
    // Visible from the start, so that the hide requested in each row leaves a trace to check.
    FakeAccess access(7, kFramed | platform::ws::kVisible, kFramedEx);
    access.window.region = previous;
    row.arrange(access);
    Lines log;
    const auto result = shell::apply_hud_region(access, {false, true, true, 0, 0, 20, 20, 4}, log.sink());
    ASSERT_FALSE(result.ok()) << row.what;
    EXPECT_EQ(result.error().message, row.expected) << row.what;
    EXPECT_EQ(access.window.region, previous) << row.what;
    EXPECT_EQ(access.window.subclass_count(), row.guard_installed ? 1 : 0) << row.what;
    // Masked and not compared as a whole, since the visible bit differs between rows that stop
    // before the hide and rows that stop after it.
    const auto style = access.window.get_long(platform::kGwlStyle);
    EXPECT_EQ((style & shell::kHudFrameStyleBits) == 0, row.styles_stripped) << row.what;
    // Hiding comes right after the styles: every later failure leaves the window hidden.
    EXPECT_EQ(access.window.is_visible(), !row.styles_stripped) << row.what;
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "[HUD] native window shown after region installation"), 0)
        << row.what;
  }
}

// The guard works on the style-changing message that a set_long sends, so frame bits are removed
// before the value is stored: 0x90CC0000 ends up as 0x90000000.
TEST(HudFrameStyleGuard, StripsFrameBitsFromLaterChangesAndRemovesItselfOnDestroy) {
  FakeAccess access(7, 0x90000000, 0x8);
  Lines log;
  ASSERT_TRUE(shell::apply_hud_region(access, {false, false, true, 0, 0, 20, 20, 0}, log.sink()).ok());
  platform::FakeWindow& w = access.window;

  ::testing::internal::CaptureStderr();
  // These writes come after the capture has started because the guard reports to stderr, not to
  // the sink handed to apply_hud_region.
  w.set_long(platform::kGwlStyle, 0x90CC0000);   // decorations turned on
  w.set_long(platform::kGwlExStyle, 0x00040008);  // app window + topmost
  w.set_long(platform::kGwlExStyle, 0x00000088);  // topmost + tool window: no frame bit
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // Three writes give two lines: 0x88 contains no frame bit, so it is stored whole and not
  // reported.
  EXPECT_EQ(lines,
            "[HUD] frame style rejected index=-16 proposed=0x90cc0000 applied=0x90000000\n"
            "[HUD] frame style rejected index=-20 proposed=0x40008 applied=0x8\n");
  EXPECT_EQ(w.get_long(platform::kGwlStyle), 0x90000000u);
  EXPECT_EQ(w.get_long(platform::kGwlExStyle), 0x88u);

  // Without a style structure the message passes untouched.
  EXPECT_EQ(w.send({platform::kWmStyleChanging, platform::kGwlStyle, 0, nullptr}), 0);

  // Windows expects a subclass to be removed before its window is gone, so the count has to reach
  // zero without any call from the owner.
  w.destroy();
  EXPECT_EQ(w.subclass_count(), 0);
}

// Lives at file level because a subclass procedure is a plain function pointer and cannot capture.
// It starts at 0, the same lparam that the test sends, so -1 can only have come from the guard.
std::intptr_t g_seen_lparam = 0;
// Hands the message on after noting it, so the rest of the chain still runs and its result is
// returned unchanged.
std::intptr_t record_lparam(platform::NativeWindowOps& w, const platform::WindowMessage& m, std::uintptr_t,
                            std::uintptr_t) {
  g_seen_lparam = m.lparam;
  return w.def_subclass_proc(m);
}

// Subclass procedures run from the last installed to the first, so a recorder installed before the
// guard sees what the guard passes on. For WM_NCACTIVATE an lparam of -1 tells the default Windows
// handler not to repaint the nonclient area.
TEST(HudFrameStyleGuard, ActivationChangesDoNotRepaintTheFrame) {
  FakeAccess access;
  ASSERT_TRUE(access.window.set_subclass(&record_lparam, 9, 0).ok());  // below the guard
  Lines log;
  ASSERT_TRUE(shell::apply_hud_region(access, {false, false, true, 0, 0, 20, 20, 0}, log.sink()).ok());
  access.window.send({platform::kWmNcActivate, 1, 0, nullptr});
  EXPECT_EQ(g_seen_lparam, -1);
}

// Hiding comes before clearing, so a visible window does not lose its clip and show its full
// rectangle.
TEST(HideAndClearHudWindowRegion, HidesClearsAndSetsThePolicy) {
  FakeAccess access(7, 0x90000000, 0);  // never had a region
  Lines log;
  ASSERT_TRUE(shell::hide_and_clear_hud_window_region(access, log.sink()).ok());
  EXPECT_EQ(access.window.calls, (std::vector<std::string>{"show_window(hide)", "clear_region", "nonclient_policy"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[HUD] native window hidden region cleared "
                                                 "nonclient_policy=use_window_style for Appshell presentation"}));
  EXPECT_FALSE(access.window.is_visible());

  struct Row {
    const char* what;
    void (*arrange)(FakeAccess&);
    const char* expected;
  };
  // The single log line is written after the last step, so none of these failures produces one.
  // The policy error arrives bare here, while apply_hud_region puts a prefix before it.
  const Row failures[] = {
      {"region not cleared", [](FakeAccess& a) { a.window.fail_clear_region = hud_test::system_failure(); },
       "Access is denied. (0x80070005)"},
      {"policy (no prefix)", [](FakeAccess& a) { a.window.fail_nonclient_policy = hud_test::system_failure(); },
       "Access is denied. (0x80070005)"},
      {"no native window", [](FakeAccess& a) { a.fail_native = "no handle"; }, "no handle"},
  };
  for (const auto& row : failures) {
    FakeAccess failing(7, 0x90000000, 0);
    row.arrange(failing);
    Lines none;
    const auto result = shell::hide_and_clear_hud_window_region(failing, none.sink());
    ASSERT_FALSE(result.ok()) << row.what;
    EXPECT_EQ(result.error().message, row.expected) << row.what;
    EXPECT_TRUE(none.lines.empty()) << row.what;
  }
}

// Equal flags are exactly the two bad cases, neither action and both, so one loop variable covers
// them.
TEST(BorderlessVisibility, NeedsExactlyOneActionBeforeAnyLookup) {
  for (bool both : {false, true}) {
    FakeAccess access;
    Lines log;
    const auto result = shell::set_hud_window_borderless_visibility(access, both, both, log.sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "HUD borderless visibility mutation requires exactly one action");
    EXPECT_TRUE(access.lookups.empty());
  }
}

// The snapshot is read after the hide, so the visible bit 0x10000000 is gone: 0x90000000 becomes
// 0x80000000. Comparing the dumped text also checks the member order.
TEST(BorderlessVisibility, HideAnswersTheSnapshotInMemberOrder) {
  FakeAccess access(7, 0x90000000, 0x8);
  Lines log;
  const auto result = shell::set_hud_window_borderless_visibility(access, false, true, log.sink());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->to_json().dump(),
            R"({"visible":false,"style":"0x80000000","exstyle":"0x8","nonclient_policy":"use_window_style"})");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"[HUD] native borderless window hidden visible=false style=0x80000000 exstyle=0x8"}));
}

// Here the policy comes first and the strip is followed by a frame refresh before the show. The
// target 0x80000000 has no visible bit; the show adds it, hence 0x90000000 in the answer.
TEST(BorderlessVisibility, ShowStripsFramesAndShowsWithoutActivation) {
  FakeAccess access(7, kFramed, kFramedEx);
  Lines log;
  const auto result = shell::set_hud_window_borderless_visibility(access, true, false, log.sink());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->to_json().dump(),
            R"({"visible":true,"style":"0x90000000","exstyle":"0x8","nonclient_policy":"use_window_style"})");
  EXPECT_EQ(access.window.calls, (std::vector<std::string>{"nonclient_policy", "set_long(-16,0x80000000)",
                                                           "set_long(-20,0x8)", "set_window_pos(0,0,0,0,0x37)",
                                                           "show_window(show_no_activate)"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[HUD] native borderless show style_before=0x80CF0000 style_target=0x80000000 "
                           "exstyle_before=0x60709 exstyle_target=0x8",
                           "[HUD] native borderless window shown visible=true style=0x90000000 exstyle=0x8 "
                           "nonclient_policy=use_window_style",
                       }));
  EXPECT_EQ(access.window.subclass_count(), 0) << "the borderless show installs no guard";
}

TEST(BorderlessVisibility, ShowFailures) {
  {  // the system puts a frame back on show: hidden again, with the values read
    // The command reads the styles back after the show and compares them with the stripped target
    // plus the visible bit: 0x90C00000 against 0x90000000 fails. The message keeps the values read
    // before the window was hidden again, hence visible=true.
    FakeAccess access(7, kFramed, 0);
    access.window.on_call = [](platform::FakeWindow& w, const std::string& call) {
      if (call == "show_window(show_no_activate)") {
        w.poke_long(platform::kGwlStyle, w.get_long(platform::kGwlStyle) | 0x00C00000);
        w.poke_long(platform::kGwlExStyle, 0x100);
      }
    };
    Lines log;
    const auto result = shell::set_hud_window_borderless_visibility(access, true, false, log.sink());
    ASSERT_FALSE(result.ok());
    const std::string detail =
        "visible=true style=0x90C00000 expected=0x90000000 exstyle=0x100 expected_exstyle=0x0";
    EXPECT_EQ(result.error().message, "HUD borderless invariant failed after native show " + detail);
    EXPECT_EQ(log.lines.back(), "[HUD] native borderless invariant failed " + detail);
    EXPECT_FALSE(access.window.is_visible());
  }
  {  // policy refused: nothing else happens
    // The policy is the first step of a show, so a refusal leaves the frame styles unwritten.
    FakeAccess access(7, kFramed, 0);
    access.window.fail_nonclient_policy = hud_test::system_failure();
    Lines log;
    const auto result = shell::set_hud_window_borderless_visibility(access, true, false, log.sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "HUD borderless nonclient policy restore failed: Access is denied. (0x80070005)");
    EXPECT_EQ(access.window.calls, std::vector<std::string>{"nonclient_policy"});
  }
  {  // policy refused on hide: the window stays hidden
    // A hide works the other way round from a show: the window goes first and the policy follows,
    // so this error does not mean that the window is still on screen.
    FakeAccess access(7, 0x90000000, 0);
    access.window.fail_nonclient_policy = hud_test::system_failure();
    Lines log;
    const auto result = shell::set_hud_window_borderless_visibility(access, false, true, log.sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "HUD borderless nonclient policy restore failed: Access is denied. (0x80070005)");
    EXPECT_FALSE(access.window.is_visible());
  }
  {  // frame refresh fails: styles written, not shown
    // The stripped styles are not put back after this failure, and the error carries no prefix.
    FakeAccess access(7, kFramed, 0);
    access.window.fail_set_window_pos = hud_test::system_failure();
    Lines log;
    const auto result = shell::set_hud_window_borderless_visibility(access, true, false, log.sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Access is denied. (0x80070005)");
    EXPECT_EQ(access.window.get_long(platform::kGwlStyle), 0x80000000u);
    EXPECT_FALSE(access.window.is_visible());
  }
}

}  // namespace
