/*
 * Runs real children on pseudo-terminals and checks what they see, how their end is reported, how
 * a failed exec surfaces, and how resizing and input reach them. A typical test builds options
 * with shell, spawns the child, reads its output from the master with read_until or read_all, then
 * collects the status with wait_exit. Scripts that must be ready before the test acts print READY,
 * and the test waits for that word first.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/pty.hpp"
#include "platform/terminal.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the master until `done(text)` holds, end of output (EIO) or the deadline.
template <typename Pred>
std::string read_until(int fd, Pred done, std::chrono::milliseconds limit = 10s) {
  std::string text;
  auto deadline = Clock::now() + limit;
  while (!done(text)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The predicate never holds, so this drains output until the terminal closes or the default 10
// seconds pass.
std::string read_all(int fd) {
  return read_until(fd, [](const std::string&) { return false; });
}

std::optional<int> wait_exit(platform::PtyChild& child, std::chrono::milliseconds limit = 10s) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    auto st = child.try_wait();
    if (!st.ok()) return std::nullopt;
    // Tests whether a status is present, not its value, so an exit status of 0 is returned as
    // well; nullopt from this function means an error or a timeout.
    if (st.value()) return st.value();
    ::usleep(5000);
  }
  return std::nullopt;
}

platform::PtySpawnOptions shell(const std::string& script, platform::TerminalSize size = {24, 80}) {
  platform::PtySpawnOptions o;
  o.program = "/bin/sh";
  o.argv = {"sh", "-c", script};
  o.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  o.size = size;
  return o;
}

// Returns the rest of the line after the name and colon without leading blanks, or an empty string
// if the name is absent. The terminal puts a carriage return before the newline, so the line is
// cut at whichever comes first.
std::string proc_status_field(const std::string& status, const std::string& name) {
  auto at = status.find(name + ":");
  if (at == std::string::npos) return {};
  auto end = status.find_first_of("\r\n", at);
  std::string line = status.substr(at + name.size() + 1, end - at - name.size() - 1);
  line.erase(0, line.find_first_not_of(" \t"));
  return line;
}

TEST(PtyChild, ChildGetsACleanControllingTerminal) {
  // What a parent holds must not reach the child: a stray descriptor, a
  // blocked signal, an ignored signal.
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(stray, 0);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

  // Settings to start with: a fresh terminal's, with echo off.
  struct termios mode {};
  {
    platform::PtySpawnOptions probe;
    probe.program = "/bin/true";
    auto p = platform::PtyChild::spawn(probe);
    ASSERT_TRUE(p.ok());
    mode = platform::read_terminal_mode(p->master()).value();
    // Echo is normally on, so finding it off in the child shows that this mode was applied.
    mode.c_lflag &= ~ECHO;
  }
  platform::PtySpawnOptions o = shell(
      "echo FDS $(ls /proc/self/fd | tr '\\n' ' ');"
      "grep -E '^(SigBlk|SigIgn)' /proc/self/status;"
      "echo SIZE $(stty size);"
      "test -t 0 && test -t 1 && test -t 2 && echo TTY yes;"
      "stty -a | grep -q -- -echo && echo ECHO off;"
      "echo SID $(ps -o sid= -p $$) PID $$;"
      "echo ARGS \"$1|$2|$3\";"
      "echo ENV \"$MARK\";"
      "echo CWD \"$(pwd)\"",
      {33, 101});
  // After -c and the script, the first extra argument becomes $0 and the others $1 to $3: one with
  // a space, one empty, one with quotes, to show that arguments pass through unchanged.
  o.argv.insert(o.argv.end(), {"sh", "a b", "", "\"q\""});
  o.env.push_back("MARK=x=y");
  o.working_directory = "/usr";
  o.mode = &mode;
  auto child = platform::PtyChild::spawn(o);

  ::close(stray);
  ::signal(SIGPIPE, old_pipe);
  // Restored before the first check on child, so a failed spawn does not leave the test process
  // with changed signal handling.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(child.ok()) << child.error().message;

  // Output is drained before waiting, since a child can block on a full terminal buffer and not
  // exit.
  std::string out = read_all(child->master());
  ASSERT_EQ(wait_exit(*child), 0) << out;

  // ls itself opens one descriptor (3) to read the directory.
  EXPECT_NE(out.find("FDS 0 1 2 3\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ECHO off"), std::string::npos) << out;
  // The masks are hexadecimal with signal n at bit n-1: an inherited block of SIGINT (2) would
  // show as a final 2, and an ignored SIGPIPE (13) as a final 1000.
  EXPECT_EQ(proc_status_field(out, "SigBlk"), "0000000000000000") << out;
  EXPECT_EQ(proc_status_field(out, "SigIgn"), "0000000000000000") << out;
  EXPECT_NE(out.find("SIZE 33 101"), std::string::npos) << out;
  EXPECT_NE(out.find("TTY yes"), std::string::npos) << out;
  auto sid_at = out.find("SID ");
  ASSERT_NE(sid_at, std::string::npos) << out;
  int sid = 0, pid = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + sid_at, "SID %d PID %d", &sid, &pid), 2) << out;
  EXPECT_EQ(sid, pid) << "the child leads its own session";
  EXPECT_EQ(pid, child->pid());
  EXPECT_NE(out.find("ARGS a b||\"q\""), std::string::npos) << out;
  EXPECT_NE(out.find("ENV x=y"), std::string::npos) << out;
  EXPECT_NE(out.find("CWD /usr\r\n"), std::string::npos) << out;
}

TEST(PtyChild, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    // Death by signal is reported the shell's way, as 128 plus the signal number: 143 for SIGTERM,
    // 137 for SIGKILL.
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    auto child = platform::PtyChild::spawn(shell(c.script));
    ASSERT_TRUE(child.ok()) << child.error().message;
    read_all(child->master());
    EXPECT_EQ(wait_exit(*child), c.status) << c.script;
    // Asking again gives the same answer.
    auto again = child->try_wait();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), c.status) << c.script;
  }
}

TEST(PtyChild, ExecFailureIsReportedByTheSpawn) {
  char dir[] = "/tmp/pty-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string plain = std::string(dir) + "/plain";
  std::string noshebang = std::string(dir) + "/noshebang";
  {
    // Mode 0644 has no execute bit, so exec is refused whatever the content.
    int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    fd = ::open(noshebang.c_str(), O_CREAT | O_WRONLY, 0755);
    ASSERT_GE(fd, 0);
    // Executable, but with neither a #! line nor a known binary header, so the kernel answers
    // ENOEXEC.
    ASSERT_EQ(::write(fd, "\x7f\x01garbage", 9), 9);
    ::close(fd);
  }
  struct Case {
    std::string program;
    int err;
  } cases[] = {
      {std::string(dir) + "/missing", ENOENT},
      {plain, EACCES},
      {noshebang, ENOEXEC},
      {dir, EACCES},
  };
  for (const auto& c : cases) {
    platform::PtySpawnOptions o;
    o.program = c.program;
    o.size = {24, 80};
    auto child = platform::PtyChild::spawn(o);
    ASSERT_FALSE(child.ok()) << c.program;
    EXPECT_EQ(child.error().code, c.err) << c.program << ": " << child.error().message;
  }
  ::unlink(plain.c_str());
  ::unlink(noshebang.c_str());
  ::rmdir(dir);
}

TEST(PtyChild, ResizeReachesTheChild) {
  // The loop of short sleeps gives the shell regular points at which to run the WINCH trap, since
  // a trap waits for the foreground command to end.
  auto child = platform::PtyChild::spawn(
      shell("trap 'echo SIZE $(stty size); exit 0' WINCH; echo READY; while :; do sleep 0.05; done", {24, 80}));
  ASSERT_TRUE(child.ok()) << child.error().message;
  // Resizing earlier could deliver the signal before the trap is set, and it would be lost.
  std::string out = read_until(child->master(), [](const std::string& t) { return t.find("READY") != std::string::npos; });
  ASSERT_NE(out.find("READY"), std::string::npos) << out;
  ASSERT_TRUE(child->resize({50, 132}).ok());
  out = read_until(child->master(), [](const std::string& t) { return t.find("SIZE 50 132") != std::string::npos; });
  EXPECT_NE(out.find("SIZE 50 132"), std::string::npos) << out;
  EXPECT_EQ(wait_exit(*child), 0);
}

TEST(PtyChild, InputReachesTheChildAndDuplicateReadsOutput) {
  auto child = platform::PtyChild::spawn(shell("stty raw -echo; echo READY; head -c 3 | od -An -tx1"));
  ASSERT_TRUE(child.ok()) << child.error().message;
  auto reader = child->duplicate_master();
  ASSERT_TRUE(reader.ok());
  ASSERT_NE(reader->get(), child->master());
  // In raw mode 0x03 is a byte like any other, not an interrupt.
  std::string out = read_until(reader->get(), [](const std::string& t) { return t.find("READY") != std::string::npos; });
  ASSERT_NE(out.find("READY"), std::string::npos) << out;
  ASSERT_EQ(::write(child->master(), "a\x03z", 3), 3);
  // 7a is z, the last of the three bytes, so the whole dump has arrived by then.
  out = read_until(reader->get(), [](const std::string& t) { return t.find("7a") != std::string::npos; });
  EXPECT_NE(out.find("61 03 7a"), std::string::npos) << out;
  EXPECT_EQ(wait_exit(*child), 0);
}

}  // namespace
