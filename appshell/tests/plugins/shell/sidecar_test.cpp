// Side programs for real: small shell scripts play the side program.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/plugin_harness.hpp"
#include "appshell/plugins/shell.hpp"

namespace appshell::plugin_test {
namespace {

using namespace std::chrono_literals;
using plugins::shell::Command;
using plugins::shell::CommandEvent;
using Kind = CommandEvent::Kind;

// Upper limit for each single wait, so a missing event fails the test instead of hanging it.
constexpr auto kDeadline = 10s;

// Keeps the scripts in a temporary folder that goes away with this object, so declare it before
// the programs that run from it.
struct Programs {
  TempDir dir;
  Command make(const std::string& name, const std::string& body) {
    // The mode needs the execute bit, since the script is started directly and the kernel finds
    // the interpreter from its first line.
    write_text(dir / name, "#!/bin/sh\n" + body, 0755);
    auto cmd = Command::sidecar_in(dir.path(), name);
    EXPECT_TRUE(cmd.ok());
    return *cmd;
  }
};

// When nothing arrives in time it records a failure and returns an Error event. The caller's
// comparison of the kind then fails as well, and there is no empty result to handle.
CommandEvent next(plugins::shell::Receiver& events) {
  auto e = events.recv_for(kDeadline);
  if (!e) {
    ADD_FAILURE() << "no event within the deadline";
    return CommandEvent{Kind::Error, "timeout", {}, {}};
  }
  return *e;
}

void expect_line(plugins::shell::Receiver& events, Kind kind, const std::string& data) {
  auto e = next(events);
  EXPECT_EQ(e.kind, kind) << data;
  EXPECT_EQ(e.data, data);
}

// True once the process behind the pidfd has ended (within the deadline).
bool ends(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1;
}

// Calls the system call directly. A pidfd also lets the tests wait for a process that is not their
// child, which `waitpid` cannot do.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

TEST(SideProgram, InterleavedStdoutAndStderrLinesArriveInOrder) {
  Programs p;
  // Each line waits for our answer on stdin, so the order is the program's own.
  auto cmd = p.make("chatty", R"(i=1
while [ $i -le 5 ]; do
  echo "out $i"; read ack
  echo "err $i" >&2; read ack
  i=$((i+1))
done
printf 'tail without newline'
exit 3
)");
  auto spawned = cmd.spawn();
  ASSERT_TRUE(spawned.ok()) << spawned.error().message;
  auto& [events, child] = *spawned;
  EXPECT_GT(child.pid(), 0);
  // Each answer is sent after its line has been received, so the script cannot move on to the
  // other stream early. Without this lockstep the two pipes would have no defined order between
  // them.
  for (int i = 1; i <= 5; ++i) {
    expect_line(events, Kind::Stdout, "out " + std::to_string(i));
    ASSERT_TRUE(child.write("ok\n"));
    expect_line(events, Kind::Stderr, "err " + std::to_string(i));
    ASSERT_TRUE(child.write("ok\n"));
  }
  // The end of the stream completes a line that has no newline, and that line comes before
  // Terminated.
  expect_line(events, Kind::Stdout, "tail without newline");
  auto done = next(events);
  EXPECT_EQ(done.kind, Kind::Terminated);
  EXPECT_EQ(done.code, 3);
  EXPECT_FALSE(done.signal.has_value());
  // Terminated is the last event. This `recv` has no deadline and returns at once because the
  // channel is closed.
  EXPECT_FALSE(events.recv().has_value());
  EXPECT_TRUE(events.closed());
}

TEST(SideProgram, LinesKeepTheirBytesAndLongLinesComeInPieces) {
  Programs p;
  auto cmd = p.make("bytes", R"(printf 'crlf\r\nplain\n\377\376 not utf-8\n\n'
head -c 70000 /dev/zero | tr '\0' x
echo
head -c 60000 /dev/zero | tr '\0' y
sleep 0.2
head -c 10000 /dev/zero | tr '\0' y
echo
head -c 65536 /dev/zero | tr '\0' z
echo
)");
  auto spawned = cmd.spawn();
  ASSERT_TRUE(spawned.ok());
  auto& events = spawned->events;
  // Lines are cut at the newline alone, so a carriage return before it stays in the data.
  expect_line(events, Kind::Stdout, "crlf\r");
  expect_line(events, Kind::Stdout, "plain");
  expect_line(events, Kind::Stdout, "\xff\xfe not utf-8");
  // An empty line is an event of its own and is not skipped.
  expect_line(events, Kind::Stdout, "");
  expect_line(events, Kind::Stdout, std::string(65536, 'x'));
  // 70000 bytes come as one full piece of 65536 and a rest of 4464.
  expect_line(events, Kind::Stdout, std::string(70000 - 65536, 'x'));
  // The same cut when the line arrives in two writes, the first shorter than a piece.
  expect_line(events, Kind::Stdout, std::string(65536, 'y'));
  // The writes were 60000 and 10000 bytes. The first 5536 of the second fill up the piece, which
  // leaves 4464; the cut follows the length of the line, not the size of a write.
  expect_line(events, Kind::Stdout, std::string(70000 - 65536, 'y'));
  expect_line(events, Kind::Stdout, std::string(65536, 'z'));
  // A line of exactly 65536 bytes gives one piece and no empty one after it, so the next event is
  // already the end.
  auto done = next(events);
  EXPECT_EQ(done.kind, Kind::Terminated);
  EXPECT_EQ(done.code, 0);
}

TEST(SideProgram, ArgumentsAndFolderReachTheProgramWithoutAShell) {
  Programs p;
  auto cmd = p.make("args", "pwd\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
  // A shell would split, expand or run the first four arguments. The empty last one must arrive
  // too, and the script's brackets make it visible as "[]".
  cmd.args({"two words", "$HOME", "*", "; echo injected", ""}).current_dir("/");
  auto spawned = cmd.spawn();
  ASSERT_TRUE(spawned.ok());
  auto& events = spawned->events;
  for (const char* line : {"/", "[two words]", "[$HOME]", "[*]", "[; echo injected]", "[]"})
    expect_line(events, Kind::Stdout, line);
  EXPECT_EQ(next(events).kind, Kind::Terminated);
}

TEST(SideProgram, KillEndsTheWholeProcessGroup) {
  Programs p;
  // The script starts a background process and prints its pid, which gives the test a grandchild
  // to watch.
  auto cmd = p.make("parent", "sleep 300 &\necho $!\nwait\n");
  auto spawned = cmd.spawn();
  ASSERT_TRUE(spawned.ok());
  auto& [events, child] = *spawned;
  auto line = next(events);
  ASSERT_EQ(line.kind, Kind::Stdout);
  pid_t grandchild = std::stoi(line.data);
  // Opened before the kill, while the pid still surely means the grandchild.
  int grandchild_fd = open_pidfd(grandchild);
  ASSERT_GE(grandchild_fd, 0);
  // The group id equals the program's pid, so the program leads a group of its own and a signal to
  // that group does not hit the test.
  EXPECT_EQ(::getpgid(grandchild), child.pid());

  ASSERT_TRUE(child.kill());
  EXPECT_TRUE(ends(grandchild_fd));
  ::close(grandchild_fd);
  auto done = next(events);
  EXPECT_EQ(done.kind, Kind::Terminated);
  // An end by signal fills `signal` and leaves `code` empty, the reverse of a normal exit.
  EXPECT_EQ(done.signal, SIGKILL);
  EXPECT_FALSE(done.code.has_value());
  // Reaped by kill(): no child of ours is left under that pid.
  EXPECT_EQ(::waitpid(child.pid(), nullptr, WNOHANG), -1);
  EXPECT_FALSE(child.kill().ok());  // only once
}

TEST(SideProgram, EndsWhileAGrandchildHoldsItsPipesAndStaysUnreapedUntilKilled) {
  Programs p;
  // The background sleep inherits the output pipe and holds it open for 300 seconds. Terminated
  // therefore has to come from the program's own end and cannot wait for end of file.
  auto cmd = p.make("leaver", "sleep 300 &\necho $!\nexit 0\n");
  auto spawned = cmd.spawn();
  ASSERT_TRUE(spawned.ok());
  auto& [events, child] = *spawned;
  auto line = next(events);
  ASSERT_EQ(line.kind, Kind::Stdout);
  int grandchild_fd = open_pidfd(std::stoi(line.data));
  ASSERT_GE(grandchild_fd, 0);

  auto done = next(events);
  EXPECT_EQ(done.kind, Kind::Terminated);
  EXPECT_EQ(done.code, 0);
  // Ended but not reaped: the pid (and the group id) are still ours.
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  // WNOWAIT looks without reaping. With WNOHANG the call also returns 0 when no child has ended,
  // so it is the pid filled in here that proves the state.
  EXPECT_EQ(info.si_pid, child.pid());

  // The group can still be signalled after its leader has exited, and this is what ends the
  // grandchild.
  ASSERT_TRUE(child.kill());
  EXPECT_TRUE(ends(grandchild_fd));
  ::close(grandchild_fd);
}

TEST(SideProgram, SignalsWritesAndClosedInput) {
  Programs p;
  auto spawned = p.make("self-term", "kill -TERM $$\n").spawn();
  ASSERT_TRUE(spawned.ok());
  auto done = next(spawned->events);
  EXPECT_EQ(done.kind, Kind::Terminated);
  EXPECT_EQ(done.signal, SIGTERM);

  // Writing to a program that has ended fails without a SIGPIPE.
  auto quiet = p.make("quiet", "exit 0\n").spawn();
  ASSERT_TRUE(quiet.ok());
  EXPECT_EQ(next(quiet->events).kind, Kind::Terminated);
  // 2^17 bytes is more than a Linux pipe holds by default (65536), so the write could not succeed
  // just by filling the buffer.
  auto st = quiet->child.write(std::string(1 << 17, 'x'));
  EXPECT_FALSE(st.ok());

  // Closing stdin gives the program end of file.
  auto echo = p.make("echo", "cat\n").spawn();
  ASSERT_TRUE(echo.ok());
  ASSERT_TRUE(echo->child.write("hello\n"));
  // Reading the echoed line first shows that the program was working before its input is closed.
  expect_line(echo->events, Kind::Stdout, "hello");
  // `cat` ends with code 0 at end of file, so the clean exit below shows that the close reached
  // it.
  echo->child.close_stdin();
  EXPECT_FALSE(echo->child.write("late").ok());
  auto finished = next(echo->events);
  EXPECT_EQ(finished.kind, Kind::Terminated);
  EXPECT_EQ(finished.code, 0);
}

TEST(SideProgram, DroppingTheChildKillsTheProgram) {
  Programs p;
  int fd = -1;
  {
    // `exec` turns the shell into the sleep under the same pid, so the descriptor watches the
    // long-running process itself. The block ends the life of `spawned` and with it the child
    // handle.
    auto spawned = p.make("sleeper", "exec sleep 300\n").spawn();
    ASSERT_TRUE(spawned.ok());
    fd = open_pidfd(spawned->child.pid());
    ASSERT_GE(fd, 0);
  }
  EXPECT_TRUE(ends(fd));
  ::close(fd);
}

TEST(SideProgram, IsFoundBesideTheExecutableByItsPlainName) {
  auto cmd = Command::sidecar("talvenquirrel-engine");
  ASSERT_TRUE(cmd.ok());
  // The expected path is built from the running test binary's own location, not from the working
  // directory.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(cmd->program(), self.substr(0, self.rfind('/')) + "/talvenquirrel-engine");

  for (const char* bad : {"", ".", "..", "../talvenquirrel-engine", "bin/engine", "/usr/bin/id"})
    EXPECT_FALSE(Command::sidecar(bad).ok()) << bad;

  TempDir dir;
  // Naming a program that does not exist is no error yet; it shows when the program is started,
  // with the full path in the message.
  auto missing = Command::sidecar_in(dir.path(), "talvenquirrel-engine");
  ASSERT_TRUE(missing.ok());
  auto spawned = missing->spawn();
  ASSERT_FALSE(spawned.ok());
  EXPECT_NE(spawned.error().message.find("cannot start " + (dir / "talvenquirrel-engine")), std::string::npos);
}

}  // namespace
}  // namespace appshell::plugin_test
