#include "render_visibility.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sequence of window states and the values offered to the web view at each.
struct Step {
  bool shown;
  bool minimized;
  bool accept;                  // whether the web view takes a value at this step
  std::vector<bool> offered;    // values offered at this step
};

TEST(VisibilitySync, OffersAValueOnlyOnChangeAndRetriesARefusal) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } rows[] = {
      {"start hidden, then shown",
       {{false, false, true, {false}}, {true, false, true, {true}}}},
      {"moving or resizing a shown window changes nothing",
       {{true, false, true, {true}}, {true, false, true, {}}, {true, false, true, {}}}},
      {"minimize and restore",
       {{true, false, true, {true}}, {true, true, true, {false}}, {true, false, true, {true}}}},
      {"hidden and minimized is one invisible state",
       {{false, true, true, {false}}, {false, false, true, {}}}},
      {"a refused value is offered again, even if the window did not change",
       {{true, false, false, {true}}, {true, false, true, {true}}, {true, false, true, {}}}},
  };
  for (const auto& row : rows) {
    std::vector<bool> offered;
    bool accept = true;
    shell::VisibilitySync sync([&](bool v) {
      offered.push_back(v);
      return accept;
    });
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      const Step& step = row.steps[i];
      offered.clear();
      accept = step.accept;
      sync.sync(step.shown, step.minimized);
      EXPECT_EQ(offered, step.offered) << row.what << ", step " << i;
    }
  }
}

}  // namespace
