/*
 * Checks stopping the engine's process tree against a fake process system with its own clock and a
 * log of calls. In session-end mode the stop takes a snapshot, terminates the tree from the leaves
 * up and waits within one shared budget, writing a single fallback line if that fails. In normal
 * mode it leaves the work to the system's tree kill. The last tests cover kill_sidecar, which adds
 * a lock and a child slot that a normal stop empties.
 */
#include "engine_stop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/fake_processes.hpp"
#include "sidecar.hpp"

namespace {

using platform::testing::FakeProcess;
using platform::testing::FakeProcessSystem;
using shell::StopEnvironment;

constexpr const char* kFallbackLine = "[appshell] sidecar cleanup result=failed mode=session_end";

// One fake tree per test. The closures from env() hold a pointer to the harness, so it must stay
// in place while a stop runs. `ending` selects the mode and is atomic because one test flips it
// while another thread is stopping the engine.
struct Harness {
  FakeProcessSystem sys;
  std::vector<std::string> lines;
  std::atomic<bool> ending{true};

  Harness() {
    // The engine 100 with a child and a grandchild; 200 is unrelated.
    sys.add({.pid = 100, .ppid = 1, .created = 10});
    sys.add({.pid = 101, .ppid = 100, .created = 20});
    sys.add({.pid = 102, .ppid = 101, .created = 30});
    sys.add({.pid = 200, .ppid = 1, .created = 5});
  }
  StopEnvironment env() {
    return StopEnvironment{&sys, [this] { return ending.load(); },
                           [this](std::string_view l) { lines.emplace_back(l); }};
  }
  // Keeps the log entries that start with the prefix, in their original order.
  std::vector<std::string> calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : sys.log()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

// A zero wait before each terminate asks whether the process has already ended. The final waits
// run from the root down, and each gets the full 500 because waiting for an ended process takes no
// time from the budget.
TEST(SessionEndTreeKill, EndsLeavesFirstAndReturnsSilently) {
  Harness h;
  shell::kill_sidecar_tree(100, 10, h.env());
  EXPECT_EQ(h.calls("terminate"), (Lines{"terminate 102", "terminate 101", "terminate 100"}));
  EXPECT_EQ(h.calls("wait"), (Lines{"wait 102 0", "wait 101 0", "wait 100 0",  // already ended?
                                    "wait 100 500", "wait 101 500", "wait 102 500"}));
  EXPECT_TRUE(h.lines.empty());
  EXPECT_EQ(h.sys.open_handles(), 0);
  EXPECT_TRUE(h.sys.get(200).alive);
  EXPECT_TRUE(h.calls("external").empty()) << "session-end mode starts no tree kill of the system";
}

// One disturbance of the fake tree with its outcome. A second "terminate 100" at the end of a list
// is the fallback trying the engine itself once more.
struct FailureRow {
  const char* what;
  std::function<void(Harness&)> arrange;
  Lines expected_terminates;
  bool fallback_line;
};

TEST(SessionEndTreeKill, FailuresEndInTheFallbackOnce) {
  // One failing member does not stop the pass: with 101 refusing, 100 is still terminated before
  // the fallback. In the last row pid 100 was created at 50 and not at 10, so the creation time
  // mismatch keeps even the fallback away from it.
  const FailureRow rows[] = {
      {"a process that ended before its turn is skipped",
       [](Harness& h) {
         h.sys.after_terminate = [](FakeProcessSystem& s, std::uint32_t pid) {
           if (pid == 102) s.set(101, [](FakeProcess& p) { p.alive = false; });
         };
       },
       {"terminate 102", "terminate 100"}, false},
      {"a refused termination of a living process fails",
       [](Harness& h) { h.sys.set(101, [](FakeProcess& p) { p.terminate_fails = true; }); },
       {"terminate 102", "terminate 101", "terminate 100", "terminate 100"}, true},
      {"a refused termination of a process that ended meanwhile does not",
       [](Harness& h) {
         h.sys.set(101, [](FakeProcess& p) { p.terminate_fails = p.ends_when_terminate_fails = true; });
       },
       {"terminate 102", "terminate 101", "terminate 100"}, false},
      {"a survivor uses up the budget",
       [](Harness& h) { h.sys.set(101, [](FakeProcess& p) { p.survives_terminate = true; }); },
       {"terminate 102", "terminate 101", "terminate 100", "terminate 100"}, true},
      {"an engine that cannot be opened goes straight to the fallback",
       [](Harness& h) { h.sys.set(100, [](FakeProcess& p) { p.openable = false; }); }, {}, true},
      {"a failed snapshot",
       [](Harness& h) { h.sys.snapshot_fails = true; }, {"terminate 100"}, true},
      {"an id that another process has taken is never touched",
       [](Harness& h) { h.sys.reuse(100, 1, 50); }, {}, true},
  };
  for (const auto& row : rows) {
    Harness h;
    row.arrange(h);
    shell::kill_sidecar_tree(100, 10, h.env());
    EXPECT_EQ(h.calls("terminate"), row.expected_terminates) << row.what;
    EXPECT_EQ(h.lines, row.fallback_line ? Lines{kFallbackLine} : Lines{}) << row.what;
    EXPECT_EQ(h.sys.open_handles(), 0) << row.what;
    EXPECT_TRUE(h.sys.get(200).alive) << row.what;
  }
}

// The budget is 500 ms for the whole tree, not for each process.
TEST(SessionEndTreeKill, BudgetIsSharedAndSpentBudgetGivesZeroWaits) {
  {
    Harness h;
    h.sys.set(101, [](FakeProcess& p) { p.survives_terminate = true; });
    shell::kill_sidecar_tree(100, 10, h.env());
    // The engine ends at once; the survivor takes the whole budget; the
    // grandchild after it gets nothing left but has ended.
    auto waits = h.calls("wait");
    // Must be fatal: the next line steps three entries past the start, over the zero waits made
    // before the terminates.
    ASSERT_EQ(waits.size(), 6U);
    EXPECT_EQ(Lines(waits.begin() + 3, waits.end()), (Lines{"wait 100 500", "wait 101 500", "wait 102 0"}));
  }
  {
    Harness h;
    // The clock moves 600 ms during the snapshot, which already counts against the budget. The
    // remainder of -100 must become 0 and not a negative wait.
    h.sys.after_snapshot = [](FakeProcessSystem& s) { s.advance(std::chrono::milliseconds(600)); };
    h.sys.set(102, [](FakeProcess& p) { p.survives_terminate = true; });
    shell::kill_sidecar_tree(100, 10, h.env());
    auto waits = h.calls("wait");
    EXPECT_EQ(Lines(waits.begin() + 3, waits.end()), (Lines{"wait 100 0", "wait 101 0", "wait 102 0"}));
    EXPECT_EQ(h.lines, Lines{kFallbackLine});
  }
}

// The log holds a single entry, so normal mode terminates and waits for nothing itself.
TEST(NormalTreeKill, UsesTheSystemTreeKillAndReportsNothing) {
  Harness h;
  h.ending = false;
  shell::kill_sidecar_tree(100, 10, h.env());
  EXPECT_EQ(h.sys.log(), Lines{"external 100"});
  EXPECT_TRUE(h.lines.empty());
}

// ---- kill_sidecar ---------------------------------------------------------------

struct CountingChild : shell::SidecarProcess {
  std::atomic<int>* kills;
  explicit CountingChild(std::atomic<int>* k) : kills(k) {}
  void kill() override { ++*kills; }
};

// The first stop empties the slot, so the second starts no other tree kill for a pid that may by
// then belong to another process.
TEST(KillSidecar, SecondNormalStopFindsTheSlotEmpty) {
  Harness h;
  h.ending = false;
  std::atomic<int> kills{0};
  shell::SidecarChild state(std::make_unique<CountingChild>(&kills), std::move(h.sys.open(100)).value());
  shell::kill_sidecar(state, h.env());
  shell::kill_sidecar(state, h.env());
  EXPECT_EQ(h.calls("external"), Lines{"external 100"});
  EXPECT_EQ(kills.load(), 1);
  EXPECT_EQ(state.child, nullptr);
}

// At session end a stop cannot afford to queue behind a hung one, so it must reach the pid and
// creation time without the lock.
TEST(KillSidecar, SessionEndNeverWaitsForTheLockAndLeavesTheChild) {
  Harness h;
  h.ending = false;
  std::atomic<int> kills{0};
  shell::SidecarChild state(std::make_unique<CountingChild>(&kills), std::move(h.sys.open(100)).value());

  // A normal-mode stop on another thread hangs inside the system's tree kill
  // while it holds the lock.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Signals that the normal stop is inside the tree kill, then blocks it there. A second call
  // would throw, since a promise can be set only once.
  h.sys.on_external = [&](std::uint32_t) {
    entered.set_value();
    released.wait();
  };
  std::thread normal([&] { shell::kill_sidecar(state, h.env()); });
  entered.get_future().wait();

  // Flipped only after the first stop has chosen normal mode, so the two threads take different
  // branches.
  h.ending = true;
  auto done = std::async(std::launch::async, [&] { shell::kill_sidecar(state, h.env()); });
  // Not fatal on purpose: returning early would skip the release and destroy a joinable thread,
  // which ends the program.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(h.calls("terminate").size(), 3U);
  // Read before the release, as the normal stop goes on to kill the child once its tree kill
  // returns.
  EXPECT_EQ(kills.load(), 0) << "the session-end branch leaves the child in its slot";

  release.set_value();
  normal.join();
}

}  // namespace
