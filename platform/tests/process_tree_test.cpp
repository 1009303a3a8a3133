/*
 * Tests how a process and its descendants are found, identified and killed. The first tests run
 * collect_process_tree over a scripted table, where creation times are fully controlled; the rest
 * start real Linux processes through spawn_sh or clone3. Throughout, a process is known by its id
 * together with its creation time, because the kernel may give a freed id to another process. The
 * real children are reaped with waitpid, and until then their ids stay reserved.
 */
#include "platform/process_tree.hpp"

#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/fake_processes.hpp"

extern char** environ;

namespace {

using platform::ProcessIdentity;
using platform::testing::FakeProcess;
using platform::testing::FakeProcessSystem;

// Keeps the order of the input, which lets the tests compare traversal order as well as
// membership.
std::vector<std::uint32_t> pids_of(const std::vector<ProcessIdentity>& found) {
  std::vector<std::uint32_t> out;
  for (const auto& p : found) out.push_back(p.pid);
  return out;
}

// ---- Tree collection over a scripted table ----------------------------------

struct GuardRow {
  const char* what;
  FakeProcess child;  // parent 10 (created 100), snapshot time 500
  bool taken;
};

TEST(CollectProcessTree, ReuseGuardDecidesWhoBelongsToTheTree) {
  const GuardRow rows[] = {
      {"created after its parent", {.pid = 11, .ppid = 10, .created = 200}, true},
      {"created with its parent", {.pid = 11, .ppid = 10, .created = 100}, true},
      {"created at the snapshot time", {.pid = 11, .ppid = 10, .created = 500}, true},
      {"created before its parent: the id had another parent", {.pid = 11, .ppid = 10, .created = 99}, false},
      {"created after the snapshot", {.pid = 11, .ppid = 10, .created = 501}, false},
      {"not confirmed by the platform", {.pid = 11, .ppid = 10, .created = 200, .confirmed_child = false}, false},
      {"cannot be opened", {.pid = 11, .ppid = 10, .created = 200, .openable = false}, false},
  };
  for (const auto& row : rows) {
    FakeProcessSystem sys;
    sys.add({.pid = 10, .ppid = 1, .created = 100});
    sys.add(row.child);
    // It shares the child's creation time, so it is not older than its parent. With 11 created at
    // 99, process 12 is left out because 11 was refused: a refusal cuts off the whole branch.
    sys.add({.pid = 12, .ppid = 11, .created = row.child.created});  // below the child
    auto root = sys.open(10);
    ASSERT_TRUE(root.ok());
    auto pairs = sys.snapshot();
    ASSERT_TRUE(pairs.ok());
    auto found = platform::collect_process_tree(sys, std::move(root).value(), 500, *pairs);
    auto expected = row.taken ? std::vector<std::uint32_t>{10, 11, 12} : std::vector<std::uint32_t>{10};
    EXPECT_EQ(pids_of(found), expected) << row.what;
    // Destroying the accepted identities releases their handles, so a count above zero after this
    // would come from a process that was opened and then skipped.
    found.clear();
    EXPECT_EQ(sys.open_handles(), 0) << row.what << ": every handle of a skipped process is closed";
  }
}

TEST(CollectProcessTree, BreadthFirstAndEachIdConsideredOnce) {
  FakeProcessSystem sys;
  sys.add({.pid = 1, .ppid = 0, .created = 1});
  sys.add({.pid = 30, .ppid = 21, .created = 40});  // grandchild listed before its parent
  sys.add({.pid = 20, .ppid = 1, .created = 10});
  sys.add({.pid = 21, .ppid = 1, .created = 11});
  sys.add({.pid = 22, .ppid = 20, .created = 12});
  auto pairs = sys.snapshot();
  ASSERT_TRUE(pairs.ok());
  // A bogus second entry for 22 under 21: considered under its first parent only.
  auto with_duplicate = *pairs;
  with_duplicate.push_back({22, 21});
  auto found = platform::collect_process_tree(sys, std::move(sys.open(1)).value(), 100, with_duplicate);
  // Level by level: 1, then its children 20 and 21, then 22 under 20 and 30 under 21. A
  // depth-first walk would put 22 before 21.
  EXPECT_EQ(pids_of(found), (std::vector<std::uint32_t>{1, 20, 21, 22, 30}));
  // The result alone cannot tell whether the duplicate was opened and then dropped, so the log is
  // counted as well.
  int opens_of_22 = 0;
  for (const auto& line : sys.log()) opens_of_22 += line == "open 22";
  EXPECT_EQ(opens_of_22, 1);
}

// ---- The real system ----------------------------------------------------------

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tq-proc-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Starts a shell script without waiting for it and returns its pid, or -1 if the spawn fails. The
// caller must reap the child. With own_group the shell leads a new process group; otherwise it
// stays in the test runner's group.
pid_t spawn_sh(const std::string& script, bool own_group) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number directly, so rc is tested rather than errno.
  int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Polls every 10 ms, for up to 10 seconds, until the file holds a finished line. The final dot
// marks completeness: a read that catches "12" of "1234." is retried, while "1234." is accepted
// and stoul stops at the dot, giving 1234.
std::optional<std::uint32_t> wait_for_pid_file(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::uint32_t pid = 0;
    std::string line;
    if (std::getline(in, line) && !line.empty() && line.back() == '.') {
      pid = static_cast<std::uint32_t>(std::stoul(line));
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Start time of a process from /proc, as the tests see it independently.
std::uint64_t start_time_of(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain spaces or parentheses, so parsing starts
  // after the last ')'. Adding 2 skips that and the space, which leaves the state, field 3, as the
  // first word.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  // Twenty reads, from field 3 to field 22, leave the start time in the string, counted in clock
  // ticks since boot.
  for (int i = 3; i <= 22; ++i) rest >> field;
  return std::stoull(field);
}

TEST(LinuxProcesses, IdentityFollowsTheProcessNotItsId) {
  auto& sys = platform::system_processes();
  // exec replaces the shell, so the pid returned here is that of sleep itself.
  pid_t child = spawn_sh("exec sleep 1000", false);
  ASSERT_GT(child, 0);
  auto id = platform::open_process_identity(static_cast<std::uint32_t>(child));
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(id->pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(id->created, start_time_of(id->pid));
  EXPECT_LE(id->created, sys.creation_clock_now());
  // A zero timeout just asks for the current state: still running.
  EXPECT_FALSE(sys.wait(*id, std::chrono::milliseconds(0)));

  // Ended but not yet reaped: still opens, and counts as ended.
  ASSERT_TRUE(sys.terminate(*id));
  EXPECT_TRUE(sys.wait(*id, std::chrono::milliseconds(2000)));
  auto zombie = sys.open(id->pid);
  ASSERT_TRUE(zombie.ok());
  EXPECT_EQ(zombie->created, id->created);
  EXPECT_TRUE(sys.wait(*zombie, std::chrono::milliseconds(0)));

  // Reaped: the id no longer opens, and the old handle reaches nothing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(sys.open(id->pid).ok());
  EXPECT_FALSE(sys.terminate(*id));
}

TEST(LinuxProcesses, SnapshotAndChildConfirmationUseLiveParents) {
  auto& sys = platform::system_processes();
  pid_t child = spawn_sh("exec sleep 1000", false);
  ASSERT_GT(child, 0);
  auto pairs = sys.snapshot();
  ASSERT_TRUE(pairs.ok());
  bool listed = false;
  for (const auto& p : *pairs) listed |= p.pid == static_cast<std::uint32_t>(child) && p.ppid == static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(listed);

  auto me = sys.open(static_cast<std::uint32_t>(::getpid()));
  auto kid = sys.open(static_cast<std::uint32_t>(child));
  auto parent_of_me = sys.open(static_cast<std::uint32_t>(::getppid()));
  ASSERT_TRUE(me.ok() && kid.ok() && parent_of_me.ok());
  EXPECT_TRUE(sys.confirm_child(*kid, *me));
  EXPECT_FALSE(sys.confirm_child(*kid, *parent_of_me));
  EXPECT_FALSE(sys.open(0).ok());

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Holds pidfd identities of processes the test watches, so that "gone" can
// be asked without any risk of the id having been reused meanwhile.
bool ended(const ProcessIdentity& p, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
  return platform::system_processes().wait(p, within);
}

TEST(LinuxProcesses, ExternalTreeKillEndsDescendantsOrphansAndNewSessions) {
  TempDir dir;
  const auto d = dir.path.string();
  // root (own group) -> child sleep; root -> subshell -> grandchild in a new
  // session; root -> subshell that exits at once, leaving an orphan in the
  // root's group. Each pid file ends with "." once complete.
  const std::string script =
      "sleep 1000 & echo \"$!.\" > " + d + "/child; "
      "( setsid sleep 1000 & echo \"$!.\" > " + d + "/session; wait ) & "
      "( sleep 1000 & echo \"$!.\" > " + d + "/orphan ); "
      "wait";
  // The own group matters: the orphan loses its parent but keeps this group, which remains its
  // link to the root. The setsid process is the opposite case, outside the group but still below a
  // live parent. It also keeps the test runner out of the group being killed.
  pid_t root = spawn_sh(script, true);
  ASSERT_GT(root, 0);
  std::vector<ProcessIdentity> watched;
  for (const char* name : {"child", "session", "orphan"}) {
    auto pid = wait_for_pid_file(dir.path / name);
    ASSERT_TRUE(pid.has_value()) << name;
    auto id = platform::open_process_identity(*pid);
    ASSERT_TRUE(id.ok()) << name;
    watched.push_back(std::move(id).value());
  }
  auto root_id = platform::open_process_identity(static_cast<std::uint32_t>(root));
  ASSERT_TRUE(root_id.ok());

  // A wrong creation time names another process: nothing is touched.
  platform::system_processes().kill_tree_external(root_id->pid, root_id->created + 1);
  EXPECT_FALSE(ended(*root_id, std::chrono::milliseconds(100)));

  // Every process has ended by the time the kill returns (an installer started
  // next must find none of them running), not merely been sent its signal.
  platform::system_processes().kill_tree_external(root_id->pid, root_id->created);
  const auto now = std::chrono::milliseconds(0);
  EXPECT_TRUE(ended(*root_id, now));
  for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(ended(watched[i], now)) << "process " << i;
  ::waitpid(root, nullptr, 0);
}

TEST(LinuxProcesses, ExternalTreeKillNeverReachesAProcessThatReusedTheId) {
  pid_t old = spawn_sh("exec sleep 1000", true);
  ASSERT_GT(old, 0);
  auto old_id = platform::open_process_identity(static_cast<std::uint32_t>(old));
  ASSERT_TRUE(old_id.ok());
  const std::uint64_t old_created = old_id->created;
  ::kill(old, SIGKILL);
  ::waitpid(old, nullptr, 0);
  // Let the creation clock move on, so the newcomer's start time differs.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  // An unrelated process takes the freed id and leads its own group.
  clone_args args{};
  args.exit_signal = SIGCHLD;
  pid_t wanted = old;
  // clone3 takes the address of an array of wanted ids as an integer; the single entry sets the id
  // in the current pid namespace.
  args.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
  args.set_tid_size = 1;
  // With no flags set this behaves like fork: 0 in the child, the new pid in the parent.
  long got = ::syscall(SYS_clone3, &args, sizeof args);
  if (got == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Choosing an id needs privileges and fails if the id is in use again, so the test is skipped
  // rather than failed.
  if (got < 0) GTEST_SKIP() << "cannot choose a process id here (clone3 set_tid): " << std::strerror(errno);
  ASSERT_EQ(got, old);
  auto newcomer = platform::open_process_identity(static_cast<std::uint32_t>(got));
  ASSERT_TRUE(newcomer.ok());
  // Start times count clock ticks, so at the usual 100 per second the 30 ms pause spans three of
  // them. With equal times the two processes would be indistinguishable and the check below would
  // prove nothing.
  ASSERT_NE(newcomer->created, old_created);

  platform::system_processes().kill_tree_external(static_cast<std::uint32_t>(got), old_created);
  EXPECT_FALSE(ended(*newcomer, std::chrono::milliseconds(200)));

  ::kill(static_cast<pid_t>(got), SIGKILL);
  ::waitpid(static_cast<pid_t>(got), nullptr, 0);
}

}  // namespace
