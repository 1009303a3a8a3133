#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "appshell/runtime.hpp"

namespace appshell {
namespace {

TEST(Runtime, TasksWaitOnBlockingJobsWithoutStarvingThem) {
  Runtime rt(2, 8);
  // More tasks than task workers, each waiting for a blocking job that only
  // finishes when all of them have started: needs the blocking pool to grow.
  constexpr int kJobs = 6;
  std::latch all_started(kJobs);
  std::atomic<int> sum{0};
  std::vector<std::future<int>> results;
  for (int i = 0; i < kJobs; ++i) {
    results.push_back(rt.spawn_blocking([&all_started, i] {
      all_started.count_down();
      all_started.wait();
      return i;
    }));
  }
  std::latch done(2);
  for (int t = 0; t < 2; ++t) {
    ASSERT_TRUE(rt.spawn([&] {
      sum += rt.spawn_blocking([] { return 100; }).get();
      done.count_down();
    }));
  }
  done.wait();
  int total = 0;
  for (auto& r : results) total += r.get();
  EXPECT_EQ(total, 0 + 1 + 2 + 3 + 4 + 5);
  EXPECT_EQ(sum.load(), 200);
}

TEST(Runtime, LongRunningTasksHoldNoTaskWorkerAndAreCapped) {
  Runtime rt(2, 4, 5);
  // Five tasks that wait until the test lets them go: more than the task
  // workers, and a plain task still runs meanwhile.
  std::latch release(1);
  std::latch started(5);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(rt.spawn_long_running([&] {
      started.count_down();
      release.wait();
    }));
  }
  started.wait();
  EXPECT_FALSE(rt.spawn_long_running([] {})) << "a sixth at once is refused";
  std::promise<void> ran;
  ASSERT_TRUE(rt.spawn([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  release.count_down();
  // Once they have ended, their places are free again.
  bool again = false;
  for (int i = 0; i < 500 && !again; ++i) {
    again = rt.spawn_long_running([] {});
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(again);
  rt.shutdown();
  EXPECT_FALSE(rt.spawn_long_running([] {}));
}

TEST(Runtime, FailuresReachTheFutureAndShutdownFinishesQueuedWork) {
  std::atomic<int> ran{0};
  {
    Runtime rt(1, 2);
    auto failing = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    ASSERT_TRUE(rt.spawn([] { throw std::logic_error("a task fails"); }));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(rt.spawn([&] { ++ran; }));
    rt.shutdown();
    EXPECT_FALSE(rt.spawn([] {}));
    // A blocking job after shutdown still runs (its future must be kept).
    EXPECT_EQ(rt.spawn_blocking([] { return 5; }).get(), 5);
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace appshell
