// Fatal start-up errors of the shell's entry, each in a child process of its
// own: the one line, exit code 101, and nothing built.
#include "run.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/session_end.hpp"

namespace {

appshell::Result<appshell::Context> broken_manifest() { return appshell::Error("unknown member \"windws\""); }

TEST(RunDeathTest, FatalStartUpErrorsEndWithCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shell::run(&broken_manifest), ::testing::ExitedWithCode(101),
              "^the generated Appshell `Context` panicked during creation\n$");
  EXPECT_EXIT(shell::run([]() -> appshell::Result<appshell::Context> { throw 1; }), ::testing::ExitedWithCode(101),
              "^the generated Appshell `Context` panicked during creation\n$");
  // Signal handling that someone else already holds: the observer cannot be installed.
  EXPECT_EXIT(
      {
        std::atomic<bool> flag{false};
        auto held = platform::SessionEndObserver::install(flag, [] {});
        shell::run(&broken_manifest);
      },
      ::testing::ExitedWithCode(101), "^failed to install session-end observer: .+\n$");
}

}  // namespace
