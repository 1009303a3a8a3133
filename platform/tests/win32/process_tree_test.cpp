// Process identities, snapshots and tree kills on Windows, with real
// processes.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_tree.hpp"
#include "win32_test_support.hpp"

namespace {

using namespace win32_test;
using platform::ProcessIdentity;

std::vector<std::uint32_t> pids_of(const std::vector<ProcessIdentity>& found) {
  std::vector<std::uint32_t> out;
  for (const auto& p : found) out.push_back(p.pid);
  return out;
}

TEST(Win32Processes, AnIdentityHoldsTheProcessAndItsCreationTime) {
  auto& sys = platform::system_processes();
  const std::uint64_t before = sys.creation_clock_now();
  Helper helper(L"sleep 60000");
  auto id = platform::open_process_identity(helper.pid());
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(id->pid, helper.pid());
  // FILETIME: 100 ns steps; the helper started within this test.
  EXPECT_GE(id->created + 10'000'000, before);
  EXPECT_LE(id->created, sys.creation_clock_now());
  EXPECT_FALSE(sys.wait(*id, 0ms));

  EXPECT_TRUE(sys.terminate(*id));
  EXPECT_TRUE(sys.wait(*id, 2000ms));
  // Ended but held: the handle still names it.
  EXPECT_TRUE(sys.wait(*id, 0ms));

  for (std::uint32_t bogus : {0u, 0xFFFFFFF0u}) {
    auto none = platform::open_process_identity(bogus);
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().code, 0);
    EXPECT_FALSE(none.error().message.empty());
  }
}

TEST(Win32Processes, TheSnapshotListsEveryProcessWithItsParent) {
  Helper helper(L"sleep 60000");
  auto pairs = platform::system_processes().snapshot();
  ASSERT_TRUE(pairs.ok());
  auto find = [&](std::uint32_t pid) {
    return std::find_if(pairs->begin(), pairs->end(), [&](const auto& p) { return p.pid == pid; });
  };
  auto own = find(GetCurrentProcessId());
  auto child = find(helper.pid());
  ASSERT_NE(own, pairs->end());
  ASSERT_NE(child, pairs->end());
  EXPECT_EQ(child->ppid, GetCurrentProcessId());
}

TEST(Win32Processes, TheTreeIsCollectedBreadthFirstAndReusedIdsAreLeftOut) {
  ScratchDir dir;
  HelperTree tree(dir.path() / "ids", 2);  // root, child, grandchild
  ASSERT_EQ(tree.ids.size(), 3u);
  auto& sys = platform::system_processes();
  auto root = sys.open(tree.ids[0]);
  ASSERT_TRUE(root.ok());
  const std::uint64_t snapshot_time = sys.creation_clock_now();
  Sleep(20);  // FILETIME moves in steps of the system tick
  Helper later(L"sleep 60000");
  auto pairs = sys.snapshot();
  ASSERT_TRUE(pairs.ok());

  // Once an id is given again, a snapshot shows the processes started under
  // its earlier holder as children of the new one. Wine does not give an id
  // again within a test's time, so the pairs are staged with real processes
  // listed under the root: this test program, which is older than the root,
  // and a process started after the snapshot time.
  pairs->push_back({GetCurrentProcessId(), tree.ids[0]});
  pairs->push_back({later.pid(), tree.ids[0]});

  auto found = platform::collect_process_tree(sys, std::move(root).value(), snapshot_time, *pairs);
  EXPECT_EQ(pids_of(found), (std::vector<std::uint32_t>{tree.ids[0], tree.ids[1], tree.ids[2]}));
}

TEST(Win32Processes, TheNormalTreeKillRunsTaskkillQuietlyAndWaitsForIt) {
  TaskkillReport report;
  Helper engine(L"sleep 60000");
  auto id = platform::open_process_identity(engine.pid());
  ASSERT_TRUE(id.ok());

  // Another creation time: not the engine, nothing is run.
  platform::system_processes().kill_tree_external(engine.pid(), id->created + 1);
  EXPECT_EQ(report.text(), "");

  platform::system_processes().kill_tree_external(engine.pid(), id->created);
  // Returned only after the tool ended: its report is complete.
  EXPECT_EQ(report.text(), "args=/F /T /PID " + std::to_string(engine.pid()) +
                                "\nstdin=empty\nconsole_window=no\nfinished=yes\n");
}

}  // namespace
