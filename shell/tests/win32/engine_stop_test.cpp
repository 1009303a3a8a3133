// Stopping the engine's process tree on Windows, with real processes.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_stop.hpp"
#include "win32_test_support.hpp"

namespace {

using namespace win32_test;

// The real system with pairs added to its snapshots: what a snapshot shows
// once process ids are given again (Wine does not give an id again within a
// test's time).
class StagedSnapshots final : public platform::ProcessSystem {
 public:
  explicit StagedSnapshots(std::vector<platform::ProcessPair> extra) : extra_(std::move(extra)) {}
  platform::Result<platform::ProcessIdentity> open(std::uint32_t pid) override { return real_.open(pid); }
  std::uint64_t creation_clock_now() override { return real_.creation_clock_now(); }
  platform::Result<std::vector<platform::ProcessPair>> snapshot() override {
    auto pairs = real_.snapshot();
    if (pairs) pairs->insert(pairs->end(), extra_.begin(), extra_.end());
    return pairs;
  }
  bool confirm_child(const platform::ProcessIdentity& c, const platform::ProcessIdentity& p) override {
    return real_.confirm_child(c, p);
  }
  bool wait(const platform::ProcessIdentity& p, std::chrono::milliseconds t) override { return real_.wait(p, t); }
  bool terminate(const platform::ProcessIdentity& p) override { return real_.terminate(p); }
  void kill_tree_external(std::uint32_t pid, std::uint64_t created) override {
    real_.kill_tree_external(pid, created);
  }
  std::chrono::steady_clock::time_point monotonic_now() override { return real_.monotonic_now(); }

 private:
  platform::ProcessSystem& real_ = platform::system_processes();
  std::vector<platform::ProcessPair> extra_;
};

struct Stop {
  std::vector<std::string> lines;
  std::atomic<bool> ending{true};
  shell::StopEnvironment env(platform::ProcessSystem& sys) {
    return shell::StopEnvironment{&sys, [this] { return ending.load(); },
                                  [this](std::string_view l) { lines.emplace_back(l); }};
  }
};

TEST(EngineStopWindows, SessionEndEndsTheEngineWithItsChildAndGrandchildAndSparesAReusedId) {
  ScratchDir dir;
  HelperTree tree(dir.path() / "ids", 2);  // engine, child, grandchild
  ASSERT_EQ(tree.ids.size(), 3u);
  std::vector<HANDLE> held;
  for (DWORD id : tree.ids) held.push_back(open_for_wait(id));
  auto engine = platform::open_process_identity(tree.ids[0]);
  ASSERT_TRUE(engine.ok());

  // This test program is older than the engine: listed under the engine's
  // id, it is what a process that took a reused id looks like.
  StagedSnapshots sys({{GetCurrentProcessId(), tree.ids[0]}});
  Stop stop;
  const auto started = std::chrono::steady_clock::now();
  shell::kill_sidecar_tree(tree.ids[0], engine->created, stop.env(sys));
  const auto took = std::chrono::steady_clock::now() - started;

  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(WaitForSingleObject(held[i], 0), WAIT_OBJECT_0) << "process " << i << " still runs";
    CloseHandle(held[i]);
  }
  EXPECT_TRUE(stop.lines.empty()) << "silent once the tree is gone";
  EXPECT_LT(took, std::chrono::seconds(2));
  // Still here: this test program was not taken for the engine's child.
}

TEST(EngineStopWindows, AnEngineThatCannotBeOpenedLeadsToTheFallbackLine) {
  Stop stop;
  shell::kill_sidecar_tree(0xFFFFFFF0u, 1, stop.env(platform::system_processes()));
  EXPECT_EQ(stop.lines, std::vector<std::string>{"[appshell] sidecar cleanup result=failed mode=session_end"});
}

TEST(EngineStopWindows, TheNormalStopRunsTheSystemsTaskkillOnTheEngine) {
  TaskkillReport report;
  Helper engine(L"sleep 60000");
  auto id = platform::open_process_identity(engine.pid());
  ASSERT_TRUE(id.ok());
  Stop stop;
  stop.ending = false;
  shell::kill_sidecar_tree(engine.pid(), id->created, stop.env(platform::system_processes()));
  EXPECT_EQ(report.text().rfind("args=/F /T /PID " + std::to_string(engine.pid()) + "\n", 0), 0u) << report.text();
  EXPECT_TRUE(stop.lines.empty());
}

}  // namespace
