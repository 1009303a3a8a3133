// Installation end to end: the stand-in engine with a tree of processes, the
// install job in a separate process playing the shell, and a signed package
// that records what it finds when it starts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/support.hpp"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that
// children get the test's environment.
extern char** environ;

namespace {

using updater_test::bytes_of;
using Clock = std::chrono::steady_clock;

// The caller has to reap pid and close stdout_fd; stdout_fd stays -1 when the output is not
// captured.
struct Spawned {
  pid_t pid = -1;
  int stdout_fd = -1;
};

// Starts a program in a process group of its own (as the shell starts the engine).
Spawned spawn(const std::vector<std::string>& args, bool capture_stdout) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child leader of a new group numbered like its pid, so signals sent to that
  // group do not reach the test runner.
  posix_spawnattr_setpgroup(&attr, 0);
  int pipe_fds[2] = {-1, -1};
  if (capture_stdout) {
    // Both ends close in the child when it executes the program. The copy that dup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  }
  std::vector<char*> argv;
  // These pointers borrow from args, which outlives the call; the list must end with a null
  // pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Spawned s;
  EXPECT_EQ(posix_spawn(&s.pid, argv[0], &actions, &attr, argv.data(), environ), 0) << args[0];
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (capture_stdout) {
    ::close(pipe_fds[1]);
    s.stdout_fd = pipe_fds[0];
  }
  return s;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. At end of file or
// on an error it returns what it has so far, possibly an empty string.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A process counts as gone once it no longer exists or is a zombie.
bool gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program name stands in parentheses and may itself contain one, so the last is searched
  // for. The state letter follows two places on: in "42 (node) Z 1" the parenthesis is at 8 and Z
  // at 10.
  auto close_paren = text.rfind(')');
  return close_paren == std::string::npos || text.substr(close_paren + 2, 1) == "Z";
}

template <typename F>
bool wait_for(F done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the deadline, so it is checked at least once even with a limit
  // of zero.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Scenario {
  const char* name;
  bool engine_obeys_shutdown;
  // A process in a session of its own has also left the engine's process group, so a signal to
  // that group misses it.
  bool grandchild_in_new_session;
};

class InstallEndToEnd : public ::testing::TestWithParam<Scenario> {};

TEST_P(InstallEndToEnd, StopsTheEngineTreeBeforeTheInstallerStartsAndExitsZero) {
  const Scenario& sc = GetParam();
  const std::string launcher = std::string(TQ_SOURCE_DIR) + "/shell/binaries/talvenquirrel-engine";
  ASSERT_TRUE(std::filesystem::exists(std::string(TQ_SOURCE_DIR) + "/engine-standin/dist/main.js"))
      << "build the stand-in first: npm --prefix engine-standin run build";
  updater_test::TempDir data, base, out;

  // Port 0 leaves the choice to the engine, and the first line of its output tells which port it
  // took.
  Spawned engine = spawn({launcher, "--serve", "--port", "0", "--test-control", "--data-dir", data.path().string()}, true);
  const std::string banner = read_line(engine.stdout_fd);
  auto at = banner.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << banner;
  const int port = std::stoi(banner.substr(at + 10));

  httplib::Client control("127.0.0.1", port);
  nlohmann::json ask = {{"spawn_tree", {{"new_session", sc.grandchild_in_new_session}}},
                        {"ignore_shutdown", !sc.engine_obeys_shutdown},
                        {"ignore_sigterm", !sc.engine_obeys_shutdown}};
  auto reply = control.Post("/__standin/process", ask.dump(), "application/json");
  ASSERT_TRUE(reply && reply->status == 200);
  auto tree = nlohmann::json::parse(reply->body);
  const std::vector<int> pids = {engine.pid, tree.at("child_pid").get<int>(), tree.at("grandchild_pid").get<int>()};

  // The package reports which of the engine's processes are still running
  // when it starts, and how it was started.
  const auto marker = out.path() / "marker";
  // The script lists the pids that still exist and are not zombies, then its own arguments. It
  // writes to a temporary name and renames it at the end, so once the marker exists both lines are
  // complete.
  std::string script = "#!/bin/sh\nalive=''\nfor p in";
  for (int p : pids) script += " " + std::to_string(p);
  script +=
      "; do\n"
      "  if [ -e /proc/$p ] && [ \"$(sed 's/.*) //' /proc/$p/stat | cut -c1)\" != Z ]; then alive=\"$alive $p\"; fi\n"
      "done\n"
      "echo \"alive=$alive\" > '" + marker.string() + ".tmp'\n"
      "echo \"args=$*\" >> '" + marker.string() + ".tmp'\n"
      "mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
  const auto package = out.write("package", script);
  updater_test::TestKey key;

  const auto started = Clock::now();
  // A separate process is needed because a successful install ends the process that runs it.
  Spawned probe = spawn({TQ_INSTALL_PROBE, "http://127.0.0.1:" + std::to_string(port) + "/api/",
                         std::to_string(engine.pid), package.string(), key.sign_b64(bytes_of(script)),
                         key.pubkey_b64(), base.path().string()},
                        false);
  int status = -1;
  ASSERT_EQ(::waitpid(probe.pid, &status, 0), probe.pid);
  const auto took = Clock::now() - started;
  EXPECT_TRUE(WIFEXITED(status)) << status;
  // The probe's own returns are 2, 3 and 4, so 0 means that the installer ended it.
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The package is not a child of this test and may outlive the probe, so its marker is polled
  // for.
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(marker); }, std::chrono::seconds(10)));
  std::ifstream in(marker);
  std::string alive_line, args_line;
  std::getline(in, alive_line);
  std::getline(in, args_line);
  EXPECT_EQ(alive_line, "alive=");
  EXPECT_EQ(args_line, "args=--passive --wait-pid " + std::to_string(probe.pid));

  if (sc.engine_obeys_shutdown) {
    EXPECT_LT(took, std::chrono::seconds(4));  // no five-second wait for an engine that left
  } else {
    EXPECT_GE(took, std::chrono::seconds(5));
  }
  for (int p : pids) {
    EXPECT_TRUE(wait_for([p] { return gone(p); }, std::chrono::seconds(5))) << p;
    if (!gone(p)) ::kill(p, SIGKILL);  // leave nothing behind when the stop failed
  }
  int engine_status = 0;
  // Reaped only now: until this call a dead engine remains a zombie, which gone() accepts, and its
  // pid cannot pass to another process while the loop above may still send a signal.
  EXPECT_EQ(::waitpid(engine.pid, &engine_status, 0), engine.pid);
  ::close(engine.stdout_fd);
}

// The scenario name becomes part of the test name, where only letters, digits and underscores are
// accepted.
INSTANTIATE_TEST_SUITE_P(Engines, InstallEndToEnd,
                         ::testing::Values(Scenario{"EngineLeavesOnShutdown", true, false},
                                           Scenario{"EngineIgnoresShutdownAndTerm", false, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
