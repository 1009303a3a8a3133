// Single instance with real processes: first and second starts of a small
// probe program (probe.cpp) in a private runtime folder.
#include "appshell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "../support/plugin_harness.hpp"
#include "appshell/plugins/shell.hpp"

namespace appshell::plugin_test {
namespace {

using namespace std::chrono_literals;
using plugins::shell::Command;
using plugins::shell::CommandEvent;
using plugins::shell::Spawned;
using Kind = CommandEvent::Kind;

// Drives real copies of a probe executable and judges them by their output lines and exit codes.
// start() sets up the environment and spawns one; the returned Probe is then read with wait_for
// and finish, which take events from the same channel and append to the same out and err, so a
// line consumed by one call is not offered to the next. Where the roles must be certain, a test
// waits for "ready" from the first probe before it starts the second. The last two tests spawn no
// probe: one builds two applications inside the test process, the other calls the message encoder
// and decoder directly. Tests that act as another user need root and are skipped without it.
std::string probe_folder() {
  std::string p = APPSHELL_SI_PROBE;
  return p.substr(0, p.rfind('/'));
}
// With a probe at /a/b/probe the folder is "/a/b" and the name "probe". Without a slash rfind
// gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string probe_name() {
  std::string p = APPSHELL_SI_PROBE;
  return p.substr(p.rfind('/') + 1);
}

struct Probe {
  Spawned run;
  std::vector<std::string> out, err;
  // Stays empty until wait_for has read the Terminated event, so an empty value after finish() is
  // not a clean exit.
  std::optional<int> code;

  // Reads until `pred` holds for a stdout line, or the program ends.
  bool wait_for(const std::function<bool(const std::string&)>& pred) {
    // One limit for the whole call, not for each event: a probe that keeps printing lines without
    // a match still runs into it.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Waiting in slices of a second lets the loop look at the deadline again. No event means
      // either a quiet second or a closed channel, and only closed() tells the two apart.
      auto e = run.events.recv_for(1s);
      if (!e) {
        if (run.events.closed()) return false;
        continue;
      }
      if (e->kind == Kind::Stdout) {
        // Stored before the test of the line, so after a true result out.back() is the matching
        // line. Several tests rely on that.
        out.push_back(e->data);
        if (pred(e->data)) return true;
      } else if (e->kind == Kind::Stderr) {
        err.push_back(e->data);
      } else if (e->kind == Kind::Terminated) {
        // The end of the program also ends the wait, without a recorded failure. Callers that need
        // the line must therefore assert the result.
        code = e->code;
        return false;
      }
    }
    ADD_FAILURE() << "the probe did not answer in time";
    return false;
  }
  // Reads to the end; the exit code.
  std::optional<int> finish() {
    // The predicate never matches, so reading goes on to Terminated, a closed channel or the
    // deadline, and all output read on the way is kept in out and err.
    wait_for([](const std::string&) { return false; });
    return code;
  }
};

// A probe in the runtime folder `dir`, with `args`, started in `cwd`.
Probe start(const std::string& dir, std::vector<std::string> args = {}, const std::string& cwd = "/",
            int expect = 1) {
  ::setenv("APPSHELL_PROBE_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("APPSHELL_PROBE_EXPECT", std::to_string(expect).c_str(), 1);
  // The two variables are set in the test process itself, and each start overwrites the values of
  // the one before, so they have to be set before the spawn.
  auto cmd = Command::sidecar_in(probe_folder(), probe_name());
  EXPECT_TRUE(cmd.ok());
  cmd->args(std::move(args)).current_dir(cwd);
  auto spawned = cmd->spawn();
  if (!spawned.ok()) {
    ADD_FAILURE() << spawned.error().message;
    // There is no Spawned to build a Probe from, so the run cannot go on with a recorded failure
    // alone.
    std::abort();
  }
  return Probe{std::move(*spawned), {}, {}, {}};
}

bool is(const std::string& line, const std::string& text) { return line == text; }
// Searching backwards from position 0 can only match at the very start, so the rest of the line is
// not scanned.
bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirstAndExitsZero) {
  TempDir base;
  // Only the name is formed here. The folder does not exist yet, so the mode checked below is the
  // one the probe gave it.
  const std::string dir = base / "runtime";
  TempDir cwd;
  Probe first = start(dir);
  ASSERT_TRUE(first.wait_for([](const std::string& l) { return is(l, "ready"); }));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner, none
  // for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The space and the empty string show whether arguments stay separate and complete on the way.
  // The separate working folder shows that the reported cwd is that of the second start.
  Probe second = start(dir, {"--quit", "two words", ""}, cwd.path());
  EXPECT_EQ(second.finish(), 0);
  EXPECT_TRUE(second.out.empty()) << "a second start must end before it is ready";

  ASSERT_TRUE(first.wait_for([](const std::string& l) { return starts_with(l, "handover "); }));
  Json argv = Json::array({APPSHELL_SI_PROBE, "--quit", "two words", ""});
  EXPECT_EQ(first.out.back(), "handover " + argv.dump() + " cwd=" + cwd.path() + " main_thread=1");
  EXPECT_EQ(first.finish(), 0);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsRecovered) {
  TempDir base;
  const std::string dir = base / "runtime";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // A socket that nobody listens on any more.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = dir + "/instance.sock";
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  // Closing a bound Unix socket does not remove its file, so the path is still taken although
  // nobody answers on it.
  ASSERT_TRUE(exists(sock));

  Probe first = start(dir);
  ASSERT_TRUE(first.wait_for([](const std::string& l) { return is(l, "ready"); }));
  // "ready" alone would not show that the replaced socket works; a handover through it does.
  Probe second = start(dir, {"again"});
  EXPECT_EQ(second.finish(), 0);
  ASSERT_TRUE(first.wait_for([](const std::string& l) { return starts_with(l, "handover "); }));
  // The first instance must have ended before the check for its socket, which it removes on its
  // way out.
  EXPECT_EQ(first.finish(), 0);
  EXPECT_FALSE(exists(sock));  // the first instance removes its socket on the way out
}

TEST(SingleInstance, StartsAtTheSameMomentElectExactlyOneFirstInstance) {
  TempDir base;
  const std::string dir = base / "runtime";
  std::vector<Probe> probes;
  // Nothing waits for "ready" here, so the starts overlap. Any of the four may become the first,
  // so each is told to expect the other 3.
  for (int i = 0; i < 4; ++i) probes.push_back(start(dir, {"start-" + std::to_string(i)}, "/", 3));
  int firsts = 0, handed = 0;
  for (auto& p : probes) {
    auto code = p.finish();
    EXPECT_EQ(code, 0);
    // Standard output tells the roles apart: the first instance opens with "ready", and a start
    // that handed over prints nothing there.
    bool was_first = !p.out.empty() && p.out.front() == "ready";
    if (was_first) {
      ++firsts;
      for (const auto& l : p.out) handed += starts_with(l, "handover ") ? 1 : 0;
    } else {
      EXPECT_TRUE(p.out.empty());
    }
  }
  EXPECT_EQ(firsts, 1);
  // Four starts less the one elected leave 3 handovers; a smaller count would mean that a start
  // exited with 0 while its arguments were lost.
  EXPECT_EQ(handed, 3);
}

TEST(SingleInstance, AStartByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir base;
  const std::string dir = base / "runtime";
  Probe first = start(dir);
  ASSERT_TRUE(first.wait_for([](const std::string& l) { return is(l, "ready"); }));

  // A process whose effective user is "nobody" (it keeps root's file access,
  // so only the peer check can stop it) hands over "--quit".
  const std::string sock = dir + "/instance.sock";
  // Written by hand in the form the decoder accepts, an argv array of strings and a cwd string, so
  // the message itself gives no reason for a refusal.
  const std::string payload = R"({"argv":["intruder","--quit"],"cwd":"/"})";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The -1 arguments leave the real and saved ids alone; only the effective id becomes 65534.
    // That change also moves the filesystem id, so the next call sets it back to 0, without which
    // the 0700 folder could not be entered. The child leaves through _exit throughout, so that it
    // does not run the parent's destructors, such as the removal of the scratch folder.
    if (::syscall(SYS_setresuid, -1, 65534, -1) != 0) ::_exit(10);
    ::syscall(SYS_setfsuid, 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    (void)!::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char c = 0;
    // The write side is already shut, which marks the end of the message. A result of 0 or -1
    // means no receipt came; one byte means the handover was accepted.
    ssize_t n = ::read(fd, &c, 1);
    ::_exit(n <= 0 ? 0 : 12);  // refused: closed (or reset) without the receipt
  }
  int status = 0;
  // Waiting here puts the refused attempt entirely before the next start.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not connect as another user; 12: the handover was taken";

  // The first instance goes on and still serves its own user.
  Probe second = start(dir, {"mine"});
  EXPECT_EQ(second.finish(), 0);
  ASSERT_TRUE(first.wait_for([](const std::string& l) { return starts_with(l, "handover "); }));
  // wait_for stops at the first handover line, so had the other user's message been accepted, it
  // would be the one found here.
  EXPECT_NE(first.out.back().find("\"mine\""), std::string::npos);
  EXPECT_EQ(first.out.back().find("intruder"), std::string::npos);
  EXPECT_EQ(first.finish(), 0);
  // finish() has read standard error to the end by now, so a missing line was really not printed.
  // The whole line has to match.
  EXPECT_NE(std::find(first.err.begin(), first.err.end(),
                      "[appshell] single-instance refused a start by another user uid=65534"),
            first.err.end());
}

TEST(SingleInstance, ASecondStartHandsNothingToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir base;
  const std::string dir = base / "runtime";
  // The folder belongs to the test's own user and has mode 0700, so the listener's owner is the
  // only thing out of order.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);

  // A process whose effective user is "nobody" (with root's file access, so
  // only the check of the listener's owner can tell) holds the lock and
  // listens where the first instance would, and passes on what it is sent.
  int ready[2], heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  const std::string lock_path = dir + "/instance.lock";
  const std::string sock = dir + "/instance.sock";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(heard[0]);
    if (::syscall(SYS_setresuid, -1, 65534, -1) != 0) ::_exit(10);
    ::syscall(SYS_setfsuid, 0);
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    // The lock lasts as long as the child keeps the descriptor open, which is until it exits.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(11);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) {
      ::_exit(12);
    }
    (void)!::write(ready[1], "r", 1);
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) ::_exit(13);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(client, buf, sizeof buf)) > 0) (void)!::write(heard[1], buf, static_cast<std::size_t>(n));
    (void)!::send(client, "1", 1, MSG_NOSIGNAL);  // a receipt, as the first instance gives
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(heard[1]);
  char r = 0;
  // Blocks until the child listens. If the child exits early, the last write end closes and read
  // returns 0, so the test fails here instead of hanging.
  ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the listener of another user did not start";

  Probe second = start(dir, {"--quit", "secret-argument"});
  EXPECT_EQ(second.finish(), 101);
  bool named = false;
  for (const auto& line : second.err) named |= line.find("served by another user") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(second.err);

  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Status 0 means that the child accepted a connection and read it to its end. Without this, the
  // empty text below could also mean that nobody ever connected.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string got;
  char buf[4096];
  // Ends because no write end is left: the child has exited and the parent closed its own copy
  // above.
  ssize_t n;
  while ((n = ::read(heard[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "") << "the second start handed its arguments to another user's listener";
  ::close(ready[0]);
  ::close(heard[0]);
}

TEST(SingleInstance, ARuntimeFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir base;
  const std::string dir = base / "runtime";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // Changes only the owner; the mode stays 0700, so the refusal has to come from the ownership.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  Probe p = start(dir);
  EXPECT_EQ(p.finish(), 101);
  ASSERT_FALSE(p.err.empty());
  EXPECT_NE(p.err.back().find(dir + " belongs to another user"), std::string::npos) << p.err.back();
}

TEST(SingleInstance, InOneProcessTheSecondBuildHandsOverAndStops) {
  TempDir base;
  plugins::single_instance::Options options;
  options.runtime_dir = base / "runtime";
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  // Written on the application's loop thread and read by the test thread.
  std::atomic<bool> on_ui{false};
  Builder first_builder;
  first_builder.plugin(plugins::single_instance::init(
      [&](AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        on_ui = app.on_main_thread();
        got.set_value({std::move(argv), std::move(cwd)});
      },
      options));
  App first(std::move(first_builder), {});

  bool exited = false;
  options.argv = {"/opt/tq/talvenquirrel", "--minimized"};
  options.cwd = "/home/someone";
  // Setting a flag in place of ending the process keeps the test alive to look at the result.
  options.exit_after_handover = [&] { exited = true; };
  Builder second_builder;
  second_builder.plugin(plugins::single_instance::init([](AppHandle&, auto, auto) { ADD_FAILURE(); }, options));
  auto second = second_builder.build_with_backend(testing::test_context({window("main")}),
                                                  std::make_unique<testing::HeadlessBackend>());
  EXPECT_TRUE(exited);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("handed over to the running instance"), std::string::npos);

  // The callback may already have run; the promise keeps its value until the future is taken.
  // on_ui is stored before the value is set, so it is settled once the future is ready.
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto [argv, cwd] = future.get();
  EXPECT_EQ(argv, options.argv);
  EXPECT_EQ(cwd, "/home/someone");
  EXPECT_TRUE(on_ui);
}

TEST(SingleInstance, HandoverMessagesAreCheckedOnArrival) {
  using plugins::single_instance::decode_handover;
  // The cases go from no JSON at all through a wrong top-level type, missing fields, and an argv
  // or cwd of the wrong type to an object whose closing brace is cut off.
  for (const char* bad : {"", "[]", "{}", R"({"argv":"x","cwd":"/"})", R"({"argv":[1],"cwd":"/"})",
                          R"({"argv":[],"cwd":3})", "{\"argv\":[],\"cwd\":\"/\""})
    EXPECT_FALSE(decode_handover(bad).ok()) << bad;
  // A round trip through the encoder, so the two sides cannot drift apart in their format
  // unnoticed.
  auto ok = decode_handover(plugins::single_instance::encode_handover({{"a", "--quit"}, "/x"}));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->argv, (std::vector<std::string>{"a", "--quit"}));
}

}  // namespace
}  // namespace appshell::plugin_test
