#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_hud_window.hpp"
#include "platform/hud_window.hpp"
#include "platform/x11_hud_window.hpp"

namespace {

using platform::Region;
using platform::RegionRect;

// --- subclass chain -------------------------------------------------------

std::vector<std::string>* g_log = nullptr;  // the procedures below report here

std::intptr_t outer(platform::NativeWindowOps& w, const platform::WindowMessage& m, std::uintptr_t id,
                    std::uintptr_t ref) {
  g_log->push_back("outer id=" + std::to_string(id) + " ref=" + std::to_string(ref));
  if (m.msg == platform::kWmNcDestroy) w.remove_subclass(&outer, id);
  return w.def_subclass_proc(m) + 1;
}

std::intptr_t inner(platform::NativeWindowOps& w, const platform::WindowMessage& m, std::uintptr_t, std::uintptr_t) {
  g_log->push_back("inner");
  if (m.msg == platform::kWmStyleChanging && m.style != nullptr) m.style->style_new &= ~0x1u;
  return w.def_subclass_proc(m) + 10;
}

TEST(SubclassChain, MostRecentFirstEachPassingOnAndReinstallOnlyUpdatesReference) {
  std::vector<std::string> log;
  g_log = &log;
  platform::FakeWindow window(1, 0);
  ASSERT_TRUE(window.set_subclass(&inner, 7, 0).ok());
  ASSERT_TRUE(window.set_subclass(&outer, 1, 5).ok());
  ASSERT_TRUE(window.set_subclass(&outer, 1, 6).ok());  // same (proc, id): ref data only
  EXPECT_EQ(window.subclass_count(), 2);

  // A style write passes both procedures; the inner one rewrites the value.
  window.set_long(platform::kGwlStyle, 0x3);
  EXPECT_EQ(log, (std::vector<std::string>{"outer id=1 ref=6", "inner"}));
  EXPECT_EQ(window.get_long(platform::kGwlStyle), 0x2u);

  // Results flow back through the chain; a procedure may remove itself.
  log.clear();
  EXPECT_EQ(window.send({platform::kWmNcDestroy, 0, 0, nullptr}), 11);
  EXPECT_EQ(window.subclass_count(), 1);
  log.clear();
  EXPECT_EQ(window.send({platform::kWmNcActivate, 1, 0, nullptr}), 10);
  EXPECT_EQ(log, std::vector<std::string>{"inner"});
  g_log = nullptr;
}

// --- region rows (what XShape receives) -------------------------------------

constexpr RegionRect kWide{-32768, -32768, 32767, 32767};

TEST(RegionSpans, RectanglesAndSmallRoundedCorners) {
  struct Row {
    const char* what;
    Region region;
    std::vector<RegionRect> expected;
  };
  const Row rows[] = {
      {"rectangle is one rectangle", {Region::Shape::Rectangle, {0, 0, 100, 50}, 0}, {{0, 0, 100, 50}}},
      {"empty rectangle has no rows", {Region::Shape::Rectangle, {5, 5, 5, 40}, 0}, {}},
      {"diameter 0 is a rectangle", {Region::Shape::RoundedRectangle, {2, 3, 12, 13}, 0}, {{2, 3, 12, 13}}},
      {"diameter 1 rounds nothing off", {Region::Shape::RoundedRectangle, {0, 0, 10, 10}, 1}, {{0, 0, 10, 10}}},
      {"diameter 4 cuts one pixel per corner row",
       {Region::Shape::RoundedRectangle, {0, 0, 10, 10}, 4},
       {{1, 0, 9, 1}, {0, 1, 10, 9}, {1, 9, 9, 10}}},
      {"clipped to the clip rectangle",
       {Region::Shape::Rectangle, {-50, -50, 50, 50}, 0},
       {{0, 0, 50, 50}}},
  };
  for (const auto& row : rows) {
    const RegionRect clip = std::string(row.what).starts_with("clipped") ? RegionRect{0, 0, 100, 100} : kWide;
    EXPECT_EQ(platform::region_spans(row.region, clip), row.expected) << row.what;
  }
}

// Checks the shape row by row: inside the rectangle, symmetric left/right and
// top/bottom, corners narrowing monotonically, full rows between the corners.
void expect_rounded_shape(const Region& region, int first_row_inset) {
  const auto spans = platform::region_spans(region, kWide);
  const RegionRect& r = region.rect;
  std::vector<std::pair<int, int>> by_row(static_cast<std::size_t>(r.bottom - r.top), {0, 0});
  for (const auto& s : spans) {
    ASSERT_GE(s.left, r.left);
    ASSERT_LE(s.right, r.right);
    for (int y = s.top; y < s.bottom; ++y) by_row[static_cast<std::size_t>(y - r.top)] = {s.left, s.right};
  }
  const int height = r.bottom - r.top;
  EXPECT_EQ(by_row.front().first - r.left, first_row_inset);
  for (int i = 0; i < height; ++i) {
    const auto [x0, x1] = by_row[static_cast<std::size_t>(i)];
    EXPECT_EQ(x0 - r.left, r.right - x1) << "row " << i << " is not symmetric";
    EXPECT_EQ(by_row[static_cast<std::size_t>(height - 1 - i)], by_row[static_cast<std::size_t>(i)])
        << "rows " << i << " and its mirror differ";
    if (i > 0 && i < height / 2) {
      EXPECT_LE(x0, by_row[static_cast<std::size_t>(i - 1)].first) << "row " << i;
    }
  }
  const int radius = std::min({region.corner_diameter, r.right - r.left, height}) / 2;
  for (int i = radius; i < height - radius; ++i) {
    EXPECT_EQ(by_row[static_cast<std::size_t>(i)], std::make_pair(r.left, r.right)) << "middle row " << i;
  }
}

TEST(RegionSpans, RoundedCornersAreQuarterEllipses) {
  // Capsule: an 80 x 100 box with diameter 80; the first row keeps the pixels
  // whose centres lie inside the circle of radius 40: [34, 46).
  expect_rounded_shape({Region::Shape::RoundedRectangle, {0, 0, 80, 100}, 80}, 34);
  // A card at an offset; a diameter above the smaller side is capped.
  expect_rounded_shape({Region::Shape::RoundedRectangle, {13, 7, 213, 67}, 500}, 25);
  expect_rounded_shape({Region::Shape::RoundedRectangle, {0, 0, 361, 80}, 32}, 12);
}

TEST(RegionSpans, HugeShapesStayWithinTheClipAndFinishQuickly) {
  const Region huge{Region::Shape::RoundedRectangle, {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647},
                    2147483647};
  const auto spans = platform::region_spans(huge, kWide);
  ASSERT_FALSE(spans.empty());
  for (const auto& s : spans) {
    EXPECT_GE(s.left, kWide.left);
    EXPECT_LE(s.right, kWide.right);
    EXPECT_GE(s.top, kWide.top);
    EXPECT_LE(s.bottom, kWide.bottom);
  }
  // The clip lies deep inside the huge ellipse's middle: all of it is covered.
  EXPECT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans.front(), kWide);
}

}  // namespace
