/*
 * Checks the relay's command-line decisions and the notices it prints at start-up, using tables of
 * inputs and exact results. Arguments are first parsed into help, a usage error or an agent with
 * its own arguments; those arguments then decide whether a session is excluded, and the
 * registration status and terminal decide the text. Nearly everything goes through functions that
 * return values, and only the last test captures stderr.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry.hpp"

namespace {

using relay::AgentKind;
using relay::ParsedArgs;
using relay::RegisterStatus;
using What = ParsedArgs::What;

// The first argument must equal "claude" or "codex" exactly, so other case or a trailing space is
// a usage error. Everything after it goes to the agent unchanged, including empty strings, bytes
// that are not UTF-8 and even "-h", which asks for help only in first place.
TEST(ParseArgs, OnlyTheFirstArgumentDecides) {
  struct Case {
    std::vector<std::string> args;
    What what;
    AgentKind agent;
    std::vector<std::string> agent_args;
  } cases[] = {
      {{}, What::UsageError, AgentKind::Claude, {}},
      {{"-h"}, What::Help, AgentKind::Claude, {}},
      {{"--help", "claude"}, What::Help, AgentKind::Claude, {}},
      {{"claude", "--help"}, What::Run, AgentKind::Claude, {"--help"}},
      {{"Claude"}, What::UsageError, AgentKind::Claude, {}},
      {{"CODEX"}, What::UsageError, AgentKind::Claude, {}},
      {{"-help"}, What::UsageError, AgentKind::Claude, {}},
      {{""}, What::UsageError, AgentKind::Claude, {}},
      {{"claude "}, What::UsageError, AgentKind::Claude, {}},
      {{"codex", "resume", "--last"}, What::Run, AgentKind::Codex, {"resume", "--last"}},
      {{"claude", "", " a b ", "\xff\xfe", "-h"}, What::Run, AgentKind::Claude, {"", " a b ", "\xff\xfe", "-h"}},
  };
  for (const auto& c : cases) {
    ParsedArgs p = relay::parse_args(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(p.what, c.what) << label;
    // Agent and arguments are compared only for a run. In the help and error rows the Claude entry
    // merely fills the column.
    if (c.what == What::Run) {
      EXPECT_EQ(p.agent, c.agent) << label;
      EXPECT_EQ(p.agent_args, c.agent_args) << label;
    }
  }
}

TEST(ParseArgs, OnlyCodexWithAnExactRemoteArgumentRunsWithoutSession) {
  struct Case {
    AgentKind agent;
    std::vector<std::string> args;
    bool excluded;
  } cases[] = {
      {AgentKind::Codex, {"resume", "--remote"}, true},
      {AgentKind::Codex, {"--remote", "x"}, true},
      {AgentKind::Codex, {"--remote=wss://x"}, false},
      {AgentKind::Codex, {"--remotely"}, false},
      {AgentKind::Codex, {"--Remote"}, false},
      {AgentKind::Codex, {}, false},
      {AgentKind::Claude, {"--remote"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relay::remote_session_excluded(c.agent, c.args), c.excluded)
        << (c.args.empty() ? "" : c.args.front());
  }
}

// The text is built from two independent parts: the terminal notice comes first when WT_SESSION is
// unset, then the status notice. Registered and Silent add no status text, so with the terminal
// recognised the result is empty. When both parts apply, the "works exactly as usual" sentence
// appears twice.
TEST(StartupNotices, ExactTextPerAgentStatusAndTerminal) {
  const std::string wt_claude =
      "Voice replies are tested in Windows Terminal only.\nThey may still work here. Claude works exactly as usual.\n";
  const std::string wt_codex =
      "Voice replies are tested in Windows Terminal only.\nThey may still work here. Codex works exactly as usual.\n";
  struct Case {
    AgentKind agent;
    RegisterStatus status;
    bool wt_set;
    std::string text;
  } cases[] = {
      {AgentKind::Claude, RegisterStatus::Registered, true, ""},
      {AgentKind::Claude, RegisterStatus::Silent, true, ""},
      {AgentKind::Claude, RegisterStatus::Registered, false, wt_claude},
      {AgentKind::Claude, RegisterStatus::NotConnected, false,
       wt_claude +
           "Claude is not connected, so voice replies are off.\nConnect it in Talvenquirrel under Experimental.\n"
           "Claude works exactly as usual.\n"},
      {AgentKind::Codex, RegisterStatus::NeedsNewerVersion, false,
       wt_codex + "Codex voice replies need a newer Talvenquirrel version.\nCodex works exactly as usual.\n"},
      {AgentKind::Codex, RegisterStatus::RemoteCodex, true,
       "Voice replies are off for remote Codex sessions.\nCodex works exactly as usual.\n"},
      {AgentKind::Codex, RegisterStatus::NotConnected, true,
       "Codex is not connected, so voice replies are off.\nConnect it in Talvenquirrel under Experimental.\n"
       "Codex works exactly as usual.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relay::startup_notices(c.agent, c.status, c.wt_set), c.text)
        << static_cast<int>(c.agent) << "/" << static_cast<int>(c.status) << "/" << c.wt_set;
  }
}

// Presence of the variable decides, not its content: the lookup returns an engaged optional
// holding an empty string, which must suppress the terminal notice just as a filled one does.
TEST(StartupNotices, AnEmptyWtSessionCountsAsSet) {
  std::string printed;
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "WT_SESSION") return std::string();
    return std::nullopt;
  };
  testing::internal::CaptureStderr();
  // Registered has no notice of its own, so any captured output could only be the terminal notice.
  relay::print_startup_notices(AgentKind::Claude, RegisterStatus::Registered, env);
  printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
}

}  // namespace
