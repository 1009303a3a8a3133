// The engine stop against real processes: a root with a child and a
// grandchild, as the engine's tree looks when it has started helpers.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_stop.hpp"

// POSIX leaves this declaration to the program; the spawned shell gets the test's own environment
// through it.
extern char** environ;

namespace {

// mkdtemp writes the chosen name over the six X characters, so it needs a writable string. The
// destructor removes the directory with its pid files.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tq-stop-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Polls until the line ends in a dot, which proves that the number was written completely; stoul
// then stops at the dot, so "4312." gives 4312. Returns 0 after ten seconds.
std::uint32_t read_pid_file(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !line.empty() && line.back() == '.') return static_cast<std::uint32_t>(std::stoul(line));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The grandchild's own session puts it out of reach of a signal to the root's process group, so it
// has to be found through parent links. The waits in the script keep both shells alive and those
// links intact.
TEST(EngineStopOnLinux, SessionEndEndsTheWholeTreeWithinTheBudget) {
  TempDir dir;
  const auto d = dir.path.string();
  // root -> child shell -> grandchild (in a session of its own).
  const std::string script = "( setsid sleep 1000 & echo \"$!.\" > " + d + "/grandchild; wait ) & echo \"$!.\" > " +
                             d + "/child; wait";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t root = -1;
  ASSERT_EQ(posix_spawn(&root, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  auto& sys = platform::system_processes();
  std::vector<platform::ProcessIdentity> tree;
  // Identities are taken while the processes live, so the later checks concern these very
  // processes.
  for (const char* name : {"child", "grandchild"}) {
    auto id = sys.open(read_pid_file(dir.path / name));
    ASSERT_TRUE(id.ok()) << name;
    tree.push_back(std::move(id).value());
  }
  auto engine = sys.open(static_cast<std::uint32_t>(root));
  ASSERT_TRUE(engine.ok());

  std::vector<std::string> lines;
  shell::StopEnvironment env{&sys, [] { return true; }, [&](std::string_view l) { lines.emplace_back(l); }};
  const auto start = std::chrono::steady_clock::now();
  shell::kill_sidecar_tree(engine->pid, engine->created, env);
  const auto took = std::chrono::steady_clock::now() - start;

  // The streamed front() is evaluated only when the check fails, and then the list is not empty.
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_LT(took, std::chrono::milliseconds(600));
  // A zero wait only polls. The root has not been reaped yet, so an ended but unreaped process
  // must count as ended.
  EXPECT_TRUE(sys.wait(*engine, std::chrono::milliseconds(0)));
  for (const auto& p : tree) EXPECT_TRUE(sys.wait(p, std::chrono::milliseconds(0))) << p.pid;
  ::waitpid(root, nullptr, 0);
}

TEST(EngineStopOnLinux, SessionEndWithAGoneEngineWritesTheFallbackLine) {
  pid_t gone = -1;
  const char* argv[] = {"/bin/true", nullptr};
  ASSERT_EQ(posix_spawn(&gone, "/bin/true", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  ::waitpid(gone, nullptr, 0);
  std::vector<std::string> lines;
  shell::StopEnvironment env{&platform::system_processes(), [] { return true; },
                             [&](std::string_view l) { lines.emplace_back(l); }};
  // The process was reaped above, so its pid no longer names even a zombie, and the stop is left
  // with its fallback.
  shell::kill_sidecar_tree(static_cast<std::uint32_t>(gone), 1, env);
  EXPECT_EQ(lines, std::vector<std::string>{"[appshell] sidecar cleanup result=failed mode=session_end"});
}

}  // namespace
