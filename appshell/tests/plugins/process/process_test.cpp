// The process plugin: a page's exit or restart goes through the
// application's normal exit, so its run events fire and what it started is
// stopped.
#include "appshell/plugins/process.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "../support/plugin_harness.hpp"
#include "appshell/plugins/shell.hpp"

namespace appshell::plugin_test {
namespace {

using namespace std::chrono_literals;

// What an application keeps of a side program it started (as the shell keeps its engine).
struct Started {
  // Guards `child`, which the setup step fills and the run handler later kills.
  std::mutex mutex;
  // Empty until the spawn has succeeded, so the exit handler has to check it before killing.
  std::optional<plugins::shell::Child> child;
};

TEST(ProcessPlugin, ExitFromAPageRunsTheExitEventsAndStopsWhatTheAppStarted) {
  auto started = std::make_shared<Started>();
  std::mutex log_mutex;
  std::vector<std::string> log;

  // Carries the pid from the setup step to the test, which waits for it before doing anything
  // else.
  auto started_pid = std::make_shared<std::promise<pid_t>>();
  Builder b;
  b.plugin(plugins::process::init());
  b.setup([started, started_pid](appshell::App&) -> Status {
    auto cmd = plugins::shell::Command::sidecar_in("/bin", "sleep");
    if (!cmd) return cmd.error();
    // 300 seconds is far longer than the test waits, so if the program ends in time it was stopped
    // and did not just finish.
    auto spawned = cmd->arg("300").spawn();
    if (!spawned) return spawned.error();
    std::lock_guard lock(started->mutex);
    started->child.emplace(std::move(spawned->child));
    started_pid->set_value(started->child->pid());
    return {};
  });
  // Captures by reference, which works because the log and its mutex are declared before `app` and
  // so are destroyed after it.
  RunHandler on_run = [&](AppHandle&, RunEvent& e) {
    std::lock_guard lock(log_mutex);
    if (e.kind == RunEvent::Kind::ExitRequested) log.push_back("exit-requested " + std::to_string(e.code));
    if (e.kind == RunEvent::Kind::Exit) {
      log.push_back("exit " + std::to_string(e.code));
      std::lock_guard child_lock(started->mutex);
      if (started->child) (void)started->child->kill();
    }
  };
  App app(std::move(b), {"process|exit"}, {window("main")}, on_run);
  auto pid_future = started_pid->get_future();
  ASSERT_EQ(pid_future.wait_for(10s), std::future_status::ready);
  pid_t pid = pid_future.get();
  ASSERT_GT(pid, 0);
  // Opened while the program is still running: the descriptor stays tied to this very process,
  // even if its pid is later given to another one.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(pidfd, 0);

  // Refused codes leave the application running.
  for (Json bad : {Json(1.5), Json("0"), Json(1LL << 40)}) {
    // A fraction, a string, and 2^40, which is a whole number but does not fit 32 bits.
    auto r = app.call("main", "plugin:process|exit", {{"code", bad}});
    EXPECT_FALSE(r.ok) << bad;
  }
  EXPECT_EQ(app.call("main", "plugin:process|exit", {{"code", 1LL << 40}}).error,
            "invalid args `code` for command `plugin:process|exit`: the exit code must fit a 32-bit integer");

  auto reply = app.call("main", "plugin:process|exit", {{"code", 7}});
  EXPECT_TRUE(reply.ok) << reply.error;
  // The code the page asked for comes out as the result of the event loop.
  EXPECT_EQ(app.loop->join(), 7);
  {
    std::lock_guard lock(log_mutex);
    // The exact list also shows that the refused codes raised no exit event.
    EXPECT_EQ(log, (std::vector<std::string>{"exit-requested 7", "exit 7"}));
  }
  // A pidfd becomes readable when its process ends, so `poll` returns 1 then and 0 after ten
  // seconds without an end.
  pollfd p{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the side program outlived the exit";
  ::close(pidfd);
}

TEST(ProcessPlugin, RestartEndsTheProgramAndStartsItAgainAsTheFirstInstance) {
  TempDir dir;
  const std::string log = dir / "starts.log";
  ::setenv("APPSHELL_PROBE_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  ::setenv("APPSHELL_PROBE_RESTART_LOG", log.c_str(), 1);
  std::string probe = APPSHELL_SI_PROBE;
  // Splits the probe's path at its last slash into folder and program name, the two parts
  // `sidecar_in` takes.
  auto cmd = plugins::shell::Command::sidecar_in(probe.substr(0, probe.rfind('/')), probe.substr(probe.rfind('/') + 1));
  ASSERT_TRUE(cmd.ok());
  auto spawned = cmd->spawn();
  ASSERT_TRUE(spawned.ok());
  std::optional<plugins::shell::CommandEvent> done;
  // Reads until no further event comes, and keeps the Terminated event on the way.
  while (auto e = spawned->events.recv_for(15s)) {
    if (e->kind == plugins::shell::CommandEvent::Kind::Terminated) done = e;
  }
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->code, 0);

  // The program started again appends its own line (it is not our child).
  std::vector<std::string> lines;
  for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
    // Each pass reads the file again from the start, so the lines of the previous pass must go
    // first.
    lines.clear();
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (lines.size() >= 2) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(lines.size(), 2u);
  // The first line carries the pid we spawned. The second must differ from it, which shows a new
  // process and not the same one logging twice.
  EXPECT_EQ(lines[0], "start " + std::to_string(spawned->child.pid()));
  EXPECT_NE(lines[1], lines[0]);
}

}  // namespace
}  // namespace appshell::plugin_test
