// The relay end to end on Windows (under Wine): talvenquirrel_cli.exe on a
// pseudo console owned by the test, the fake agent on PATH, and the test's
// own engine.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace relay_e2e;

// Ends in a space with no newline, so the "works exactly as usual" sentence that follows it on
// screen finishes the same line.
const std::string kWtNotice = "Voice replies are tested in Windows Terminal only.\nThey may still work here. ";

// The arguments come as hex, so quotes, tabs and non-ASCII bytes pass through the JSON report
// unchanged. The first entry is the path the agent was started with.
std::vector<std::string> args_of(const json& report) {
  std::vector<std::string> out;
  for (auto& a : report["argv_hex"]) out.push_back(unhex(a.get<std::string>()));
  return out;
}

// The console needs the test program's own console (run through
// scripts/lib/wine-test).
#define REQUIRE_CONSOLE()                                                         \
  if (!tq_win_test::console_handles().valid()) GTEST_SKIP() << "started without a console"

// One session is followed from registration through a reply to exit. The steps share one growing
// record of console input, so their order matters: later comparisons are made against everything
// written so far.
TEST(RelayWindows, ClaudeRunsOnThePseudoConsoleGetsItsReplyTypedOnceAndItsStatusIsCarried) {
  REQUIRE_CONSOLE();
  Scratch dir;
  Engine engine(dir);
  // Picks arguments that are hard to quote on a Windows command line: a space, an empty string, an
  // inner quote, a tab, and a trailing backslash after a space, which would escape the closing
  // quote if it were not doubled. "--help" comes after the agent's name, so it must reach the
  // agent and not print the relay's own usage. The last one is UTF-8.
  const std::vector<std::string> agent_args = {"--model", "a b", "", "q\"uote", "--help", "C:\\my dir\\", "tab\tx",
                                               "\xc3\xa9t\xc3\xa9"};
  std::vector<std::string> cli = {"claude"};
  cli.insert(cli.end(), agent_args.begin(), agent_args.end());
  RelayRun relay(dir, cli, dir.env());
  ASSERT_TRUE(relay.started());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  // Registered, in Windows Terminal: nothing before the agent's screen.
  EXPECT_EQ(relay.screen().find_first_not_of("\n "), relay.screen().find("READY")) << relay.screen();

  auto report = dir.agent_report();
  ASSERT_TRUE(report);
  // The arguments as the agent's system splits its command line: unchanged.
  std::vector<std::string> expected = {path_to_utf8(dir.bin() / "claude.EXE")};
  expected.insert(expected.end(), agent_args.begin(), agent_args.end());
  EXPECT_EQ(args_of(*report), expected);
  EXPECT_EQ((*report)["parent"], "talvenquirrel_cli.exe");
  EXPECT_EQ((*report)["console"], json::array({true, true}));
  EXPECT_EQ((*report)["cwd"], path_to_utf8(dir.work()));
  // Registration is polled for, because READY on the screen does not show that the engine has the
  // session yet. Stopping here on failure also keeps front() from being called on an empty list.
  ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
  auto session = engine.sessions().front();
  EXPECT_EQ((*report)["token"], session.token);
  EXPECT_EQ(session.token.size(), 64u);
  EXPECT_EQ(session.cwd, path_to_utf8(dir.work()));
  EXPECT_EQ(session.pid, relay.pid());
  // The pseudo console came from the relay's own conpty.dll, with flags 7.
  EXPECT_EQ(read_text(dir.recording()).rfind("flags 7\n", 0), 0u) << read_text(dir.recording());

  // Waiting until the agent has read "hi" fixes it as the start of the input, ahead of the reply.
  relay.type("hi");
  ASSERT_TRUE(eventually([&] { return dir.agent_input() == "hi"; })) << dir.agent_input();

  // A dictated reply: one bracketed paste, control sequences taken out,
  // then a carriage return, written once; acknowledged.
  ASSERT_TRUE(engine.reply("claude", "fix it\x1b[2J\nnow"));
  // Just the escape byte is dropped from the reply: "\x1b[2J" becomes the plain text "[2J". The
  // newline stays, since inside the paste markers it does not submit the text; the final carriage
  // return does.
  const std::string typed = "\x1b[200~fix it[2J\nnow\x1b[201~\r";
  ASSERT_TRUE(eventually([&] { return dir.console_input_joined() == "hi" + typed; })) << dir.console_input_joined();
  ASSERT_TRUE(eventually([&] { return engine.requests_to("/delivered").size() == 1; }));
  // The agent gets the text and the carriage return (Wine's console host
  // drops the paste markers, which it does not know).
  EXPECT_TRUE(eventually([&] { return dir.agent_input() == "hifix it[2J\nnow\r"; })) << dir.agent_input();

  relay.type("EXIT7;");
  EXPECT_EQ(relay.wait_exit(), 7);
  EXPECT_TRUE(eventually([&] { return engine.sessions().empty(); }));
  auto deregs = engine.requests_to("/deregister");
  ASSERT_EQ(deregs.size(), 1u);
  EXPECT_EQ(json::parse(deregs[0].body)["token"], (*report)["token"]);
  // The input starts with "hi", so the first paste marker is at index 2. The typed reply is 26
  // bytes long, so a search from index 26 is already past that marker and can find a second paste
  // but not the first.
  EXPECT_EQ(dir.console_input_joined().find("\x1b[200~", typed.size()), std::string::npos) << "typed once";
}

TEST(RelayWindows, CodexGetsTextThenAPauseThenEnterBeforeKeysTypedMeanwhile) {
  REQUIRE_CONSOLE();
  Scratch dir;
  Engine engine(dir);
  RelayRun relay(dir, {"codex", "resume", "--last"}, dir.env());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
  EXPECT_EQ(engine.sessions()[0].agent, "codex");
  EXPECT_EQ(json::parse(engine.requests_to("/v2/register").at(0).body)["agent"], "codex");

  // Both kinds of line break must turn into "\n", as a bare carriage return would act as Enter
  // halfway through the text. No paste markers are expected for this agent.
  ASSERT_TRUE(engine.reply("codex", "one\r\ntwo\rthree"));
  // The key may be typed only once the text has been written; any earlier and it could land ahead
  // of the reply, not in the pause.
  ASSERT_TRUE(eventually([&] { return dir.console_input_joined().find("three") != std::string::npos; }));
  relay.type("k");  // inside the pause
  ASSERT_TRUE(eventually([&] { return dir.console_input_joined() == "one\ntwo\nthree\rk"; }))
      << dir.console_input_joined();
  // The carriage return has to be a write of its own. If it were joined to the text or to the "k",
  // enter_at would stay at -1 and the difference below would be negative, failing the check.
  long text_at = -1, enter_at = -1;
  for (const auto& w : dir.console_input()) {
    if (w.bytes.find("three") != std::string::npos) text_at = w.ms;
    if (w.bytes == "\r") enter_at = w.ms;
  }
  EXPECT_GE(enter_at - text_at, 240) << "the carriage return follows the text after a pause";

  relay.type("EXIT0;");
  EXPECT_EQ(relay.wait_exit(), 0);
}

TEST(RelayWindows, NoticesComeBeforeTheAgentWhenVoiceRepliesCannotWork) {
  REQUIRE_CONSOLE();
  const std::string claude_as_usual = "Claude works exactly as usual.\n";
  const std::string codex_as_usual = "Codex works exactly as usual.\n";
  // The notices are the exact screen text before READY. In the last three cases a second notice
  // follows the terminal one, so the "as usual" sentence appears twice. With nullopt no engine is
  // started, so the registers flag is not checked there.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<Engine::Mode> engine;
    std::string notices;
    bool registers;
  } cases[] = {
      {"engine not running", {"claude"}, std::nullopt, kWtNotice + claude_as_usual, true},
      {"agent not connected", {"claude"}, Engine::Mode::NotConnected,
       kWtNotice + claude_as_usual +
           "Claude is not connected, so voice replies are off.\nConnect it in Talvenquirrel under Experimental.\n" +
           claude_as_usual,
       true},
      {"engine without version 2", {"codex"}, Engine::Mode::WithoutV2,
       kWtNotice + codex_as_usual + "Codex voice replies need a newer Talvenquirrel version.\n" + codex_as_usual, true},
      {"remote codex", {"codex", "resume", "--remote"}, Engine::Mode::Connected,
       kWtNotice + codex_as_usual + "Voice replies are off for remote Codex sessions.\n" + codex_as_usual, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir(/*record_console_input=*/false);
    // Declared before the relay, so it is destroyed after it and outlives the process that talks
    // to it.
    std::optional<Engine> engine;
    if (c.engine) {
      engine.emplace(dir, *c.engine);
    } else {
      // Leaves a token and a port for the relay to find although this case starts no engine.
      write_text(dir.data() / "managed-session-token.json", R"({"token":"t"})");
      write_text(dir.data() / "claude-hud-port.json", R"({"port":9})");
    }
    RelayRun relay(dir, c.args, dir.env(/*wt_session=*/false));
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    // One copy serves both the search and the cut, since the screen may still change between two
    // reads.
    const std::string screen = relay.screen();
    EXPECT_EQ(screen.substr(0, screen.find("READY")), c.notices);
    if (engine) {
      EXPECT_EQ(!engine->requests_to("register").empty(), c.registers);
    }
    auto report = dir.agent_report();
    ASSERT_TRUE(report);
    // The extension is compared in capitals because these are plain string comparisons, although
    // Windows file names ignore case.
    std::vector<std::string> expected = {path_to_utf8(dir.bin() / (c.args[0] + ".EXE"))};
    expected.insert(expected.end(), c.args.begin() + 1, c.args.end());
    EXPECT_EQ(args_of(*report), expected);
    // 257 is 0x101, and its low byte is 1, so the relay ends with 1.
    relay.type("EXIT257;");  // the low eight bits
    EXPECT_EQ(relay.wait_exit(), 1);
  }
}

// The blocks share one scratch folder and build on each other: the first removes its report, and
// the second adds a batch file next to the executable.
TEST(RelayWindows, TheAgentIsLookedUpAlongPathAndBatchFilesRunThroughCmd) {
  REQUIRE_CONSOLE();
  Scratch dir(/*record_console_input=*/false);
  // bin2 holds only claude.CMD, which runs the fake agent kept under another name.
  const auto bin2 = dir.root() / "bin two";
  std::filesystem::create_directories(bin2);
  std::filesystem::copy_file(dir.bin() / "claude.exe", bin2 / "real-agent.exe");
  // The quotes are needed for the space in "bin two", and "@" keeps the command from being echoed
  // onto the screen. "%*" passes the arguments on. The agent is the last command, so its status
  // becomes the batch file's.
  write_text(bin2 / "claude.CMD", "@\"" + path_to_utf8(bin2 / "real-agent.exe") + "\" %*\r\n");

  {
    SCOPED_TRACE("a batch file in capitals, found with PATHEXT unset");
    auto env = dir.env();
    // The second folder also holds a claude.exe, so finding the batch file shows that folder order
    // counts before extension order.
    env["PATH"] = path_to_utf8(bin2) + ";" + path_to_utf8(dir.bin());
    RelayRun relay(dir, {"claude", "--model", "opus"}, env);
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    auto report = dir.agent_report();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["parent"], "cmd.exe");
    EXPECT_EQ(args_of(*report), (std::vector<std::string>{path_to_utf8(bin2 / "real-agent.exe"), "--model", "opus"}));
    relay.type("EXIT3;");
    EXPECT_EQ(relay.wait_exit(), 3) << "the batch file's status is the agent's";
    // Otherwise the next block could read this report as its own.
    std::filesystem::remove(dir.report());
  }
  {
    SCOPED_TRACE("PATHEXT unset: .exe before .cmd in one folder");
    // Both files now match in one folder. The parent process tells which was chosen: cmd.exe would
    // mean the batch file.
    std::filesystem::copy_file(bin2 / "claude.CMD", dir.bin() / "claude.cmd");
    RelayRun relay(dir, {"claude"}, dir.env());
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    auto report = dir.agent_report();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["parent"], "talvenquirrel_cli.exe");
    relay.type("EXIT0;");
    EXPECT_EQ(relay.wait_exit(), 0);
  }
  {
    SCOPED_TRACE("PATH unset");
    Engine engine(dir);
    auto env = dir.env();
    env.erase("PATH");
    env["PATHEXT"] = ".EXE";
    RelayRun relay(dir, {"claude"}, env);
    EXPECT_EQ(relay.wait_exit(), 1);
    EXPECT_TRUE(relay.wait_for_text(
        "Couldn't find claude on your PATH.\nInstall Claude Code, or open a new terminal if you just installed it.\n"))
        << relay.screen();
    // No polling here: the relay has already exited, so the request must have arrived by now. It
    // also shows that a failed start still ends the registered session.
    EXPECT_EQ(engine.requests_to("/deregister").size(), 1u) << "the session ends before the relay";
  }
}

// Registry values of the test, put back afterwards.
class RegistryValue {
 public:
  // The first query gets the size and the second the data. RRF_NOEXPAND keeps %NAME% references as
  // stored, so the destructor writes back the raw text and not an expanded copy.
  RegistryValue(HKEY root, std::wstring key, std::wstring name) : root_(root), key_(std::move(key)), name_(std::move(name)) {
    DWORD type = 0, size = 0;
    if (RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, saved_.data(), &size);
      saved_type_ = type;
      had_ = true;
    }
  }
  // Also runs when a failed ASSERT leaves the test early. A value that did not exist before is
  // deleted, but its key is left in place.
  ~RegistryValue() {
    if (had_) {
      RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), saved_type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    } else {
      HKEY k = nullptr;
      if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, name_.c_str());
        RegCloseKey(k);
      }
    }
  }
  // The size is in bytes and includes the terminating null: 11 characters give (11 + 1) * 2 = 24
  // bytes. A failed ASSERT returns from this method, not from the calling test.
  void set(const std::wstring& value, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), type, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

 private:
  HKEY root_;
  std::wstring key_, name_;
  std::vector<unsigned char> saved_;
  DWORD saved_type_ = REG_SZ;
  // Kept apart from saved_, because a value can exist with no data.
  bool had_ = false;
};

TEST(RelayWindows, TheAgentsEnvironmentComesFromTheRegistryButKeepsTheUsersName) {
  REQUIRE_CONSOLE();
  Scratch dir(/*record_console_input=*/false);
  const wchar_t* machine = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
  // The old values are saved before the first set below, so the destructors restore what was there
  // before the test.
  RegistryValue machine_value(HKEY_LOCAL_MACHINE, machine, L"TQ_REG_MACHINE");
  RegistryValue machine_user(HKEY_LOCAL_MACHINE, machine, L"USERNAME");
  RegistryValue user_value(HKEY_CURRENT_USER, L"Environment", L"TQ_REG_USER");
  RegistryValue user_expand(HKEY_CURRENT_USER, L"Environment", L"TQ_REG_EXPAND");
  RegistryValue user_path(HKEY_CURRENT_USER, L"Environment", L"PATH");
  machine_value.set(L"from the machine");
  machine_user.set(L"registry-user");
  user_value.set(L"from the user");
  // The variable it refers to is set just in the relay's environment below, so the expanded result
  // shows which environment was used.
  user_expand.set(L"%TQ_RELAY_ONLY%\\sub", REG_EXPAND_SZ);
  user_path.set(L"C:\\user\\bin");

  auto env = dir.env();
  env["TQ_RELAY_ONLY"] = "C:\\relay";
  // The same name is set in the registry with another value, to show that the registry wins.
  env["TQ_REG_USER"] = "from the terminal";
  env["FAKE_AGENT_SHOW"] = "TQ_REG_MACHINE;TQ_REG_USER;TQ_REG_EXPAND;TQ_RELAY_ONLY;USERNAME;PATH";
  RelayRun relay(dir, {"claude"}, env);
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  auto report = dir.agent_report();
  ASSERT_TRUE(report);
  const json& seen = (*report)["env"];
  EXPECT_EQ(seen["TQ_REG_MACHINE"], "from the machine");
  EXPECT_EQ(seen["TQ_REG_USER"], "from the user");
  EXPECT_EQ(seen["TQ_REG_EXPAND"], "C:\\relay\\sub") << "expanded against the relay's environment";
  EXPECT_EQ(seen["TQ_RELAY_ONLY"], "C:\\relay");
  EXPECT_EQ(seen["USERNAME"], "relay-user") << "the machine's username is not taken over";
  // The machine's PATH replaces the terminal's; the user's is appended.
  const std::string path = seen["PATH"];
  EXPECT_EQ(path.rfind("C:\\windows\\system32", 0), 0u) << path;
  EXPECT_TRUE(path.ends_with(";C:\\user\\bin")) << path;
  // The agent was found all the same, so the lookup uses the relay's own PATH and not the one
  // handed to the agent.
  EXPECT_EQ(path.find(path_to_utf8(dir.bin())), std::string::npos) << path;
  relay.type("EXIT0;");
  EXPECT_EQ(relay.wait_exit(), 0);
}

TEST(RelayWindows, TheEnginesShutdownRequestEndsTheRelayWhileTheAgentWaits) {
  REQUIRE_CONSOLE();
  Scratch dir(/*record_console_input=*/false);
  Engine engine(dir);
  RelayRun relay(dir, {"claude"}, dir.env());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
  ASSERT_TRUE(engine.shutdown("claude"));
  // Nothing was typed to end the agent, so this status comes from the shutdown request.
  EXPECT_EQ(relay.wait_exit(), 0);
  EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
}

TEST(RelayWindows, WithoutAConsoleTheRelayEndsWithTheErrorLineAfterDeregistering) {
  Scratch dir(/*record_console_input=*/false);
  Engine engine(dir);
  PlainRun run(dir, {"claude"}, dir.env());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Just the start and the end of the line are compared, leaving the system's own wording between
  // them free. Error 6 is ERROR_INVALID_HANDLE.
  EXPECT_EQ(run.err.rfind("talvenquirrel: could not read the console size: ", 0), 0u) << run.err;
  EXPECT_TRUE(run.err.ends_with(" (os error 6)\n")) << run.err;
  // Registration comes before the console size is read, so this failure has a session to end.
  EXPECT_EQ(engine.requests_to("/register").size(), 1u);
  EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.report())) << "the agent never started";
}

TEST(RelayWindows, UsageAndHelpAreWrittenExactly) {
  Scratch dir(/*record_console_input=*/false);
  struct Case {
    std::vector<std::string> args;
    int status;
    // Help that was asked for goes to stdout with status 0; a wrong call gets the same text on
    // stderr with status 1. "Claude" is refused because agent names are case-sensitive.
    bool on_stdout;
  } cases[] = {{{}, 1, false}, {{"-h"}, 0, true}, {{"--help", "claude"}, 0, true}, {{"Claude"}, 1, false}};
  for (const auto& c : cases) {
    PlainRun run(dir, c.args, dir.env());
    EXPECT_EQ(run.status, c.status);
    const std::string& usage = c.on_stdout ? run.out : run.err;
    // Pins the length of the whole text, which would grow if line ends were written as CRLF.
    EXPECT_EQ(usage.size(), 328u);
    EXPECT_EQ(usage.rfind("Usage: talvenquirrel <claude|codex> [agent arguments]\n\n", 0), 0u);
    EXPECT_EQ(c.on_stdout ? run.err : run.out, "");
  }
}

}  // namespace
