// The relay end to end: the real program on a pseudo-terminal, the fake
// agent on PATH and the stand-in engine on a free port.
#include <signal.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace relay_e2e;

// Ends in a space and not a line end, because the "works exactly as usual" sentence follows on the
// same line; the cases below simply join the two strings.
const std::string kWtNotice = "Voice replies are tested in Windows Terminal only.\nThey may still work here. ";

// The arguments come as hex because they may hold bytes that JSON text cannot carry, such as
// "\xff\xfe" in the first test. An empty argument stays an empty string, so the count is kept as
// well.
std::vector<std::string> hex_args(const json& report) {
  std::vector<std::string> out;
  for (auto& a : report["argv_hex"]) out.push_back(unhex(a.get<std::string>()));
  return out;
}

// Gives "" for no session and also for several, so a caller that polls for a non-empty token waits
// until exactly one session is registered.
std::string session_token_of(const StandinEngine& engine) {
  auto sessions = engine.sessions();
  return sessions.size() == 1 ? sessions[0]["token"].get<std::string>() : "";
}

TEST(RelayEndToEnd, ClaudeRunsBehindTheRelayAndGetsEachReplyOnce) {
  // Declared before the engine and the relay, so it is destroyed after them; both work in its
  // folders.
  Scratch dir;
  StandinEngine engine(dir.data());
  ASSERT_TRUE(engine.up());
  // Without this the relay would print the notice of the "agent not connected" case below, and
  // READY would not be the first thing on the screen.
  engine.connect_agents();

  // Each argument is easy to damage on the way: a space, an empty string, a quote, an option that
  // the relay itself knows, and two bytes that are not valid UTF-8. Placed after the agent's name,
  // --help belongs to the agent.
  std::vector<std::string> args = {"--model", "a b", "", "q\"uote", "--help", "\xff\xfe"};
  std::vector<std::string> cli = {"claude"};
  cli.insert(cli.end(), args.begin(), args.end());
  // 33 by 101 is no usual default, so READY 33 101 shows that the agent's terminal took its size
  // from the relay's.
  RelayRun relay(cli, dir.env(), dir.work(), {33, 101});
  ASSERT_TRUE(relay.wait_for_text("READY 33 101\r\n")) << relay.screen();
  // Registered and in Windows Terminal: nothing comes before the agent's screen.
  EXPECT_EQ(relay.screen().rfind("READY", 0), 0u) << relay.screen();

  auto report = dir.agent_report();
  ASSERT_TRUE(report);
  // The agent's argv[0] is expected to be the full path in bin/, not the bare word given to the
  // relay.
  std::vector<std::string> expected_argv = {(dir.bin() / "claude").string()};
  expected_argv.insert(expected_argv.end(), args.begin(), args.end());
  EXPECT_EQ(hex_args(*report), expected_argv);
  // READY says nothing about the engine's side, so the registration is polled for. The
  // sessions()[0] lookups below rely on it.
  ASSERT_TRUE(eventually([&] { return !session_token_of(engine).empty(); }));
  EXPECT_EQ((*report)["token"], session_token_of(engine));
  EXPECT_EQ((*report)["cwd"], dir.work().string());
  EXPECT_EQ(engine.sessions()[0]["cwd"], dir.work().string());
  // A further number here would be a descriptor of the relay's own that leaked into the agent.
  EXPECT_EQ((*report)["fds"], json::array({0, 1, 2}));
  // Blocked and ignored signals survive exec, so anything the relay changes for itself has to be
  // undone before the agent starts. All zeros means nothing is left over.
  EXPECT_EQ((*report)["sig_blocked"], "0000000000000000");
  EXPECT_EQ((*report)["sig_ignored"], "0000000000000000");
  EXPECT_EQ((*report)["tty"], json::array({true, true, true}));
  EXPECT_EQ((*report)["controlling_tty"], true);
  EXPECT_EQ((*report)["session_leader"], true);
  EXPECT_EQ((*report)["foreground"], true);

  // The relay's terminal is raw while the agent runs.
  EXPECT_EQ(relay.mode().c_lflag & (ICANON | ECHO | ISIG), 0u);

  // Keystrokes, Ctrl+C and escape sequences reach the agent as typed.
  relay.type("hi\x03\x1b[A");
  // With ISIG off, Ctrl+C passes through as the byte 3 and raises no signal; \x1b[A is the up
  // arrow.
  ASSERT_TRUE(relay.wait_agent_input("hi\x03\x1b[A")) << relay.screen();

  // A reply handed to the session is typed once as one paste, control
  // sequences removed, and acknowledged.
  json handed = engine.call("POST", "/__standin/managed-sessions/reply",
                            json{{"text", "fix it\x1b[201~\x1b[2J\nnow"}, {"agent", "claude"}});
  ASSERT_FALSE(handed.contains("error")) << handed.dump();
  // Only the two ESC bytes of the reply are dropped: \x1b[201~ becomes the plain text [201~ and
  // \x1b[2J becomes [2J, so the reply cannot close the paste early. The line feed stays inside the
  // paste, and the final \r is the Enter that submits it.
  const std::string typed = "\x1b[200~fix it[201~[2J\nnow\x1b[201~\r";
  ASSERT_TRUE(relay.wait_agent_input("hi\x03\x1b[A" + typed)) << relay.screen();
  // The engine's record holds the text as it was handed in, escapes included; only what is typed
  // into the agent is cleaned.
  ASSERT_TRUE(eventually([&] { return engine.sessions()[0]["delivered"] == json::array({"fix it\x1b[201~\x1b[2J\nnow"}); }));
  // The relay polls again; a second copy would have been queued before that
  // poll, so before a key typed now.
  ASSERT_TRUE(eventually([&] {
    auto seen = engine.requests_to("/api/managed-sessions/");
    // Looks for the first /delivered, then for a /pending after it. Before any delivery find_if
    // returns the end, the range searched next is empty, any_of gives false and the polling goes
    // on.
    auto delivered = std::find_if(seen.begin(), seen.end(), [](auto& r) { return r["path"].template get<std::string>().ends_with("/delivered"); });
    return std::any_of(delivered, seen.end(), [](auto& r) { return r["path"].template get<std::string>().ends_with("/pending"); });
  }));
  relay.type("Z");
  EXPECT_TRUE(relay.wait_agent_input("hi\x03\x1b[A" + typed + "Z")) << relay.screen();

  // A resize reaches the agent.
  relay.resize({50, 132});
  EXPECT_TRUE(relay.wait_for_text("SIZE 50 132\r\n")) << relay.screen();

  // The agent's exit status becomes the relay's; the session ends and the
  // terminal is as it was.
  relay.type("EXIT7;");
  EXPECT_EQ(relay.wait_exit(), 7);
  // Compared only after the exit, since the terminal is raw for as long as the agent runs.
  EXPECT_TRUE(same_settings(relay.mode(), relay.initial_mode()));
  EXPECT_TRUE(eventually([&] { return engine.sessions().empty(); }));
  auto deregs = engine.requests_to("/deregister");
  // Exactly one request: a second deregistration on the way out would fail here. It is an ASSERT
  // because the next line indexes the list.
  ASSERT_EQ(deregs.size(), 1u);
  EXPECT_EQ(json::parse(deregs[0]["body"].get<std::string>())["token"], (*report)["token"]);
}

TEST(RelayEndToEnd, TheAgentsLastOutputReachesASlowTerminal) {
  Scratch dir;
  auto env = dir.env();
  // 262144 bytes are 256 KiB, more than a pseudo-terminal usually buffers, so much of the output
  // is still on its way when the agent ends.
  env.push_back("FAKE_AGENT_LAST_WORDS=262144");
  RelayRun relay({"claude"}, env, dir.work());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  relay.type("EXIT9;");
  // The pause between reads keeps the terminal behind the agent. The relay has to pass on
  // everything left before it exits with the agent's status.
  EXPECT_EQ(relay.wait_exit(20s, /*read_pause=*/5ms), 9);
  // The dots and the BYE line are searched for as one piece, so a single lost byte fails the test.
  // The size check in the message keeps the unsigned subtraction from wrapping on a screen shorter
  // than 200 characters.
  EXPECT_NE(relay.screen().find(std::string(262144, '.') + "\r\nBYE 9\r\n"), std::string::npos)
      << "screen ends with: " << relay.screen().substr(relay.screen().size() > 200 ? relay.screen().size() - 200 : 0);
}

TEST(RelayEndToEnd, CodexGetsTextThenAPauseThenEnterBeforeLaterKeys) {
  Scratch dir;
  StandinEngine engine(dir.data());
  ASSERT_TRUE(engine.up());
  engine.connect_agents();
  RelayRun relay({"codex", "resume", "--last"}, dir.env(), dir.work());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
  EXPECT_EQ(engine.sessions()[0]["agent"], "codex");
  // Codex registers through the versioned route. at(0) throws if no such request was made, where
  // [0] would read past the end.
  EXPECT_EQ(json::parse(engine.requests_to("/v2/register").at(0)["body"].get<std::string>())["agent"], "codex");

  // The \r\n and the lone \r must each arrive as one \n, giving "one\ntwo\nthree". A carriage
  // return left in the text would act as Enter and submit half the reply.
  engine.call("POST", "/__standin/managed-sessions/reply", json{{"text", "one\r\ntwo\rthree"}, {"agent", "codex"}});
  // Typed right after the engine hears of the delivery, inside the pause.
  ASSERT_TRUE(eventually([&] { return !engine.sessions()[0]["delivered"].empty(); }, 10s));
  relay.type("k");
  // The k was typed before Enter went out but must arrive after it, so the relay has to hold back
  // keys during the pause. No paste markers surround the text, unlike for Claude.
  ASSERT_TRUE(relay.wait_agent_input("one\ntwo\nthree\rk")) << relay.screen();
  auto input = relay.agent_input();
  long text_at = -1, enter_at = -1;
  // Enter is the only \r in the expected input, since those of the reply became line feeds, so a
  // block with \r gives the time of Enter and a block with "three" the time at which the text was
  // complete.
  for (auto& [at, bytes] : input.blocks) {
    if (bytes.find("three") != std::string::npos) text_at = at;
    if (bytes.find('\r') != std::string::npos) enter_at = at;
  }
  // Text and Enter read in one block would have the same time and a difference of 0.
  EXPECT_GE(enter_at - text_at, 240) << "the carriage return follows the text after a pause";

  relay.type("EXIT0;");
  EXPECT_EQ(relay.wait_exit(), 0);
}

TEST(RelayEndToEnd, TheAgentRunsWithTheRightNoticeWhenVoiceRepliesCannotWork) {
  const std::string claude_as_usual = "Claude works exactly as usual.\n";
  const std::string codex_as_usual = "Codex works exactly as usual.\n";
  // UpNotConnected runs the engine but skips connect_agents(); UpWithoutV2 connects the agents and
  // then makes the version 2 registration missing.
  enum class Engine { None, Up, UpNotConnected, UpWithoutV2 };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Engine engine;
    // May be empty; the loop then skips it.
    std::function<void(const Scratch&)> prepare;
    // Whether the agent is given a session token. This is separate from whether voice replies
    // work: with no engine running the agent still gets one.
    bool has_session;
    // Everything expected on the screen before READY, with plain \n line ends; the loop adds the
    // carriage returns.
    std::string notices;
  } cases[] = {
      {"no engine", {"claude"}, Engine::None,
       [](const Scratch& d) {
         // The token and port files are present although this case starts no engine, so the relay
         // has a place to try and gets no answer.
         write_text(d.data() / "managed-session-token.json", R"({"token":"t"})");
         write_text(d.data() / "claude-hud-port.json", R"({"port":9})");
       },
       true, kWtNotice + claude_as_usual},
      {"no data folder", {"claude"}, Engine::None, nullptr, false, kWtNotice + claude_as_usual},
      {"broken token file", {"claude"}, Engine::Up,
       [](const Scratch& d) { write_text(d.data() / "managed-session-token.json", R"({"token": 42})"); }, true,
       kWtNotice + claude_as_usual},
      {"agent not connected", {"claude"}, Engine::UpNotConnected, nullptr, true,
       kWtNotice + claude_as_usual +
           "Claude is not connected, so voice replies are off.\nConnect it in Talvenquirrel under Experimental.\n" +
           claude_as_usual},
      {"engine without version 2", {"codex"}, Engine::UpWithoutV2, nullptr, true,
       kWtNotice + codex_as_usual + "Codex voice replies need a newer Talvenquirrel version.\n" + codex_as_usual},
      {"remote codex", {"codex", "resume", "--remote"}, Engine::Up, nullptr, false,
       kWtNotice + codex_as_usual + "Voice replies are off for remote Codex sessions.\n" + codex_as_usual},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no files or agent report carry over from the one before.
    Scratch dir;
    std::optional<StandinEngine> engine;
    if (c.engine != Engine::None) {
      engine.emplace(dir.data());
      ASSERT_TRUE(engine->up());
      if (c.engine != Engine::UpNotConnected) engine->connect_agents();
      if (c.engine == Engine::UpWithoutV2) engine->call("PUT", "/__standin/managed-sessions/mode", json{{"v2_register_missing", true}});
    }
    // Runs after the engine is up, so a case's own files go into the data folder last.
    if (c.prepare) c.prepare(dir);
    // Without the Windows Terminal variable every case starts with kWtNotice, which the first test
    // shows to be absent otherwise.
    auto env = dir.env(/*wt_session=*/false);
    // The case is picked by its name, so renaming it in the table would silently switch this step
    // off. The same holds for the two names compared further down.
    if (std::string(c.name) == "no data folder") {
      // Neither the variable nor a home to fall back to.
      std::erase_if(env, [](const std::string& e) { return e.starts_with("TALVENQUIRREL_DATA_DIR=") || e.starts_with("HOME="); });
    }
    RelayRun relay(c.args, env, dir.work());
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    // The notices come first, as written (the terminal adds a CR to each line end).
    std::string expected = c.notices;
    // Stepping by 2 passes both the new \r and its \n; a step of 1 would find the same \n again
    // for ever. In "a\nb" the \n is at 1, the insert gives "a\r\nb", and the search goes on at 3.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
    // Compares all that precedes READY, so an extra notice or stray output fails too.
    EXPECT_EQ(relay.screen().substr(0, relay.screen().find("READY")), expected);
    auto report = dir.agent_report();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["token"].is_string(), c.has_session);
    std::vector<std::string> expected_args = {(dir.bin() / c.args[0]).string()};
    expected_args.insert(expected_args.end(), c.args.begin() + 1, c.args.end());
    EXPECT_EQ(hex_args(*report), expected_args);
    if (engine) {
      auto registers = engine->requests_to("register");
      // In these two cases the relay must give up before it asks the engine for anything, although
      // an engine is running.
      if (std::string(c.name) == "remote codex" || std::string(c.name) == "broken token file") {
        EXPECT_TRUE(registers.empty());
      }
    }
    relay.type("EXIT3;");
    EXPECT_EQ(relay.wait_exit(), 3);
    EXPECT_TRUE(same_settings(relay.mode(), relay.initial_mode()));
  }
}

TEST(RelayEndToEnd, KeepsRelayingWhileTheEngineIsGoneAndRegistersWhenItReturns) {
  Scratch dir;
  // Held by pointer so that it can be destroyed in the middle of the test while the relay runs on.
  auto engine = std::make_unique<StandinEngine>(dir.data());
  ASSERT_TRUE(engine->up());
  engine->connect_agents();
  RelayRun relay({"claude"}, dir.env(), dir.work());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  auto report = dir.agent_report();
  ASSERT_TRUE(report);
  ASSERT_TRUE(eventually([&] { return engine->sessions().size() == 1; }));

  engine.reset();  // killed: the long poll fails, the registration goes
  relay.type("still here");
  ASSERT_TRUE(relay.wait_agent_input("still here")) << relay.screen();

  // A new engine on another port with a new capability token.
  StandinEngine back(dir.data());
  ASSERT_TRUE(back.up());
  back.connect_agents();
  // The relay has to notice the new port and token and try again by itself, hence the longer
  // limit.
  ASSERT_TRUE(eventually([&] { return back.sessions().size() == 1; }, 15s));
  EXPECT_EQ(back.sessions()[0]["token"], (*report)["token"]) << "the same session registers again";
  back.call("POST", "/__standin/managed-sessions/reply", json{{"text", "again"}, {"agent", "claude"}});
  EXPECT_TRUE(relay.wait_agent_input("still here\x1b[200~again\x1b[201~\r")) << relay.screen();
  relay.type("EXIT0;");
  EXPECT_EQ(relay.wait_exit(), 0);
}

TEST(RelayEndToEnd, TheEnginesShutdownRequestEndsTheRelayAndHangsUpTheAgent) {
  Scratch dir;
  StandinEngine engine(dir.data());
  ASSERT_TRUE(engine.up());
  engine.connect_agents();
  RelayRun relay({"claude"}, dir.env(), dir.work());
  ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
  ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
  engine.call("POST", "/__standin/managed-sessions/shutdown", json{{"agent", "claude"}});
  EXPECT_EQ(relay.wait_exit(), 0);
  EXPECT_TRUE(same_settings(relay.mode(), relay.initial_mode()));
  // Polled, because the agent may note the hang-up a little after the relay's exit has been seen.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir.report().string() + ".hup"); }))
      << "the agent loses its terminal with the relay";
  EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
}

TEST(RelayEndToEnd, SignalsRestoreTheTerminalAndDeregister) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Scratch dir;
    StandinEngine engine(dir.data());
    ASSERT_TRUE(engine.up());
    engine.connect_agents();
    RelayRun relay({"claude"}, dir.env(), dir.work());
    ASSERT_TRUE(relay.wait_for_text("READY")) << relay.screen();
    // The signal is sent only once the session exists; before that there would be nothing to
    // deregister.
    ASSERT_TRUE(eventually([&] { return engine.sessions().size() == 1; }));
    ::kill(relay.pid(), sig);
    // The shell's convention for a signal: 143 for SIGTERM (15) and 129 for SIGHUP (1).
    EXPECT_EQ(relay.wait_exit(), 128 + sig);
    EXPECT_TRUE(same_settings(relay.mode(), relay.initial_mode()));
    EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
    // Not polled, unlike in the first test: the session must already be gone by the time the relay
    // has exited.
    EXPECT_TRUE(engine.sessions().empty());
  }
}

TEST(RelayEndToEnd, FailuresBeforeTheAgentRunsEndWithStatusOne) {
  Scratch dir;
  StandinEngine engine(dir.data());
  ASSERT_TRUE(engine.up());
  engine.connect_agents();

  // Standard output is not a terminal: the error line, after deregistering,
  // and the terminal untouched.
  std::string out_file = (dir.root() / "out.txt").string();
  // exec puts the relay in the shell's place, so the exit status is the relay's own. Only standard
  // output is redirected; the error line still reaches the screen.
  auto redirected = RelayRun::shell("exec '" TQ_RELAY "' claude > '" + out_file + "'", dir.env(), dir.work());
  EXPECT_EQ(redirected->wait_exit(), 1);
  EXPECT_NE(redirected->screen().find("talvenquirrel: could not read the terminal size: "
                                      "Inappropriate ioctl for device (os error 25)\r\n"),
            std::string::npos)
      << redirected->screen();
  EXPECT_TRUE(same_settings(redirected->mode(), redirected->initial_mode()));
  // The relay registers before it reads the terminal size, so this failure has a session to take
  // back.
  EXPECT_EQ(engine.requests_to("/register").size(), 1u);
  EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
  EXPECT_EQ(read_text(out_file), "");
  EXPECT_FALSE(std::filesystem::exists(dir.report())) << "the agent never started";

  // The agent is not on PATH.
  std::filesystem::remove(dir.bin() / "codex");
  RelayRun missing({"codex"}, dir.env(), dir.work());
  EXPECT_EQ(missing.wait_exit(), 1);
  EXPECT_NE(missing.screen().find("Couldn't find codex on your PATH.\r\n"
                                  "Install Codex CLI, or open a new terminal if you just installed it.\r\n"),
            std::string::npos)
      << missing.screen();
  // A running total: one from the redirected run and one from this run, which also registered
  // before it failed.
  EXPECT_EQ(engine.requests_to("/deregister").size(), 2u);
}

TEST(RelayEndToEnd, UsageAndHelpTouchNothing) {
  Scratch dir;
  struct Case {
    std::string args;
    int status;
    // Help that was asked for goes to standard output with status 0; usage shown for a mistake
    // goes to standard error with status 1. "Claude" is a mistake because agent names are
    // case-sensitive.
    bool usage_on_stdout;
  } cases[] = {{"", 1, false}, {"-h", 0, true}, {"--help claude", 0, true}, {"Claude", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out = (dir.root() / "stdout").string(), err = (dir.root() / "stderr").string();
    // The arguments are pasted in unquoted so that the shell splits them: "--help claude" becomes
    // two arguments and "" becomes none.
    auto run = RelayRun::shell("'" TQ_RELAY "' " + c.args + " > '" + out + "' 2> '" + err + "'", dir.env(), dir.work());
    EXPECT_EQ(run->wait_exit(), c.status);
    std::string usage = read_text(c.usage_on_stdout ? out : err);
    // The length pins the rest of the text without repeating it, so a change to the usage text
    // means a new number here.
    EXPECT_EQ(usage.size(), 328u);
    EXPECT_EQ(usage.rfind("Usage: talvenquirrel <claude|codex> [agent arguments]\n\n", 0), 0u);
    EXPECT_EQ(read_text(c.usage_on_stdout ? err : out), "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.report()));
}

}  // namespace
