// How the relay finds and starts the agent on Windows: the look-up along
// PATH with PATHEXT (real files), the system's argument quoting (checked
// against the system's own parser), batch files through cmd.exe, and the
// environment merged from the registry.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_command.hpp"
#include "console.hpp"
#include "fake_engine.hpp"
#include "session.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_command_line.hpp"
#include "platform/win32_text.hpp"

namespace {

using relay::AgentKind;
using relay_test::TempDir;

// The folders are created on the way. The content does not matter, since the look-up goes by name
// and by being a file rather than by an execute bit.
void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(FindAgentWindows, FollowsPathThenPathextThenTheBareName) {
  TempDir t;
  // `d("both", "claude.exe")`: a file in a folder of the scratch folder.
  auto d = [&](const char* dir, const char* name = nullptr) {
    return name == nullptr ? t.path() / dir : t.path() / dir / name;
  };
  touch(d("both", "claude.exe"));
  touch(d("both", "claude.cmd"));
  touch(d("cmdonly", "claude.CMD"));
  touch(d("bare", "claude"));
  touch(d("bare", "claude.bat"));
  touch(d("lone", "claude"));
  std::filesystem::create_directories(d("folder", "claude.exe"));  // a folder does not count
  touch(d("semi;colon", "codex.exe"));
  touch(d("cwd", "claude.com"));
  const std::filesystem::path cwd = d("cwd");
  // PATH entries are passed as UTF-8 text, while the expected results are paths.
  auto s = [&](const char* rel) { return platform::path_to_utf8(d(rel)); };

  struct Row {
    const char* what;
    std::optional<std::string> path;
    // Unset and empty differ: unset falls back to a default list in which .COM, .EXE, .BAT and
    // .CMD are found, while empty leaves only the bare name. Leading dots shrink to one, so
    // "..exe" finds claude.exe, and an entry of nothing but dots is dropped.
    std::optional<std::string> pathext;
    AgentKind kind;
    // The extension is spelled as in PATHEXT and not as on disk: claude.exe found through the
    // default list is expected as claude.EXE.
    std::optional<std::filesystem::path> found;
  } rows[] = {
      {"PATH unset: not found, whatever PATHEXT says", std::nullopt, ".EXE", AgentKind::Claude, std::nullopt},
      {"PATHEXT unset: .EXE before .CMD", s("both"), std::nullopt, AgentKind::Claude, d("both", "claude.EXE")},
      {"PATHEXT order decides", s("both"), ".CMD;.EXE", AgentKind::Claude, d("both", "claude.CMD")},
      {"an extension comes before the bare name", s("bare"), std::nullopt, AgentKind::Claude, d("bare", "claude.BAT")},
      {"a bare name in an earlier folder wins", s("lone") + ";" + s("both"), std::nullopt, AgentKind::Claude,
       d("lone", "claude")},
      {"empty and dots-only extensions are skipped", s("both"), ";...;..exe", AgentKind::Claude, d("both", "claude.exe")},
      {"PATHEXT set but empty: the bare name only", s("both") + ";" + s("lone"), "", AgentKind::Claude,
       d("lone", "claude")},
      {"an empty PATH entry is the current folder", ";" + s("both"), std::nullopt, AgentKind::Claude,
       cwd / "claude.COM"},
      {"a folder named like the program is skipped", s("folder") + ";" + s("cmdonly"), std::nullopt, AgentKind::Claude,
       d("cmdonly", "claude.CMD")},
      {"a quoted entry may hold a semicolon", "\"" + s("semi;colon") + "\"", std::nullopt, AgentKind::Codex,
       d("semi;colon", "codex.EXE")},
      {"nothing anywhere", s("folder") + ";" + s("cwd"), ".EXE", AgentKind::Codex, std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = relay::find_agent(row.kind, row.path, row.pathext, cwd);
    // Stops on a mismatch, so the comparison below never reads the expected path of a row that has
    // none.
    ASSERT_EQ(got.has_value(), row.found.has_value()) << row.what;
    // The file system ignores case; the extension keeps PATHEXT's case.
    if (got) {
      EXPECT_EQ(got->native(), row.found->native()) << row.what;
    }
  }
}

// The system's own parser, as the agent splits its command line.
std::vector<std::wstring> parse_command_line(const std::wstring& line) {
  int count = 0;
  // The first word of the line is read as a program name under simpler quoting rules, so arguments
  // under test must not come first.
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(argv, argv + count);
  // The array and its strings are one allocation, released by a single LocalFree once they have
  // been copied.
  LocalFree(argv);
  return out;
}

TEST(QuoteArgumentWindows, QuotesOnlyWhatNeedsItAndSurvivesTheSystemsParser) {
  struct Row {
    std::wstring arg;
    // The form expected on the command line. For a\\"b the two backslashes before the quote become
    // four, and a fifth escapes the quote itself, all inside an outer pair of quotes.
    std::wstring quoted;
  } rows[] = {
      {L"--model", L"--model"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"tab\there", L"\"tab\there\""},
      {L"line\nfeed", L"\"line\nfeed\""},
      {L"vertical\vtab", L"\"vertical\vtab\""},
      {L"q\"uote", L"\"q\\\"uote\""},
      {L"C:\\dir\\", L"C:\\dir\\"},                         // no quotes: backslashes as they are
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},             // trailing backslashes doubled inside quotes
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},                 // backslashes before a quote doubled, the quote escaped
      {L"a\\b c", L"\"a\\b c\""},                           // other backslashes untouched
      {L"\u00e9\u20ac", L"\u00e9\u20ac"},
  };
  // Besides checking each row alone, the test chains all arguments into one line, so a badly
  // closed quote would also spoil the arguments after it. The program name takes up the first
  // place.
  std::wstring line = L"agent.exe";
  std::vector<std::wstring> expected = {L"agent.exe"};
  for (const auto& row : rows) {
    EXPECT_EQ(platform::win32::quote_argument(row.arg), row.quoted);
    line += L" " + platform::win32::quote_argument(row.arg);
    expected.push_back(row.arg);
  }
  EXPECT_EQ(parse_command_line(line), expected);
}

TEST(AgentCommandWindows, BatchFilesRunThroughCmdAndProgramsDirectly) {
  const std::vector<std::string> args = {"--model", "a b"};
  auto exe = relay::agent_command(L"C:\\tools\\claude.exe", args);
  EXPECT_EQ(exe.program, L"C:\\tools\\claude.exe");
  EXPECT_EQ(exe.command_line, L"C:\\tools\\claude.exe --model \"a b\"");

  // The batch extension is recognised in any mix of upper and lower case.
  for (const wchar_t* path : {L"C:\\npm\\claude.cmd", L"C:\\npm\\claude.CMD", L"C:\\npm\\claude.Bat"}) {
    auto batch = relay::agent_command(path, args);
    EXPECT_EQ(batch.program, L"cmd.exe");
    // With /S, cmd.exe strips the first and last quote after /C and keeps the rest, so the whole
    // command needs an outer pair of its own. /D skips AutoRun commands from the registry, and
    // /V:OFF keeps exclamation marks from being expanded.
    EXPECT_EQ(batch.command_line, L"cmd.exe /D /S /V:OFF /C \"" + std::wstring(path) + L" --model \"a b\"\"");
  }
  // A path with a space keeps its quotes inside the outer pair.
  auto spaced = relay::agent_command(L"C:\\Users\\Jo Do\\npm\\claude.cmd", {});
  EXPECT_EQ(spaced.command_line, L"cmd.exe /D /S /V:OFF /C \"\"C:\\Users\\Jo Do\\npm\\claude.cmd\"\"");
  // Only the last extension counts, so .cmd in the middle of the name does not make a batch file.
  EXPECT_FALSE(relay::is_batch_file(L"C:\\x\\claude.cmd.exe"));
  EXPECT_FALSE(relay::is_batch_file(L"C:\\x\\claude"));
}

TEST(AgentCommandWindows, ProgramsWithoutAFolderAreFoundAlongTheAgentsPath) {
  TempDir t;
  touch(t.path() / "one/cmd.exe");
  touch(t.path() / "two/tool.EXE");
  touch(t.path() / "two/tool.COM");
  const std::string one = platform::path_to_utf8(t.path() / "one");
  const std::string two = platform::path_to_utf8(t.path() / "two");
  // The variable is found under any spelling of its name. Folder two comes first but has no
  // cmd.exe, so the search moves on to one.
  EXPECT_EQ(relay::resolve_program("cmd.exe", {"Path=" + two + ";" + one}), t.path() / "one/cmd.exe");
  // PATHEXT of that environment, or ".EXE" without one.
  EXPECT_EQ(relay::resolve_program("tool", {"PATH=" + two}), t.path() / "two/tool.EXE");
  // Here .COM is listed first and wins, although the same folder also holds tool.EXE.
  EXPECT_EQ(relay::resolve_program("tool", {"PATH=" + two, "pathext=.COM;.EXE"}), t.path() / "two/tool.COM");
  // Without a PATH the search finds nothing and does not fall back to another folder.
  EXPECT_EQ(relay::resolve_program("cmd.exe", {"PATHEXT=.EXE"}), std::nullopt);
}

TEST(AgentEnvironmentWindows, TheRegistryComesOverTheRelaysOwnEnvironment) {
  // The first entry is the kind Windows uses to remember the current folder of a drive. Its name
  // begins with an equals sign, so splitting at the first one would give an empty name.
  const std::vector<std::string> own = {"=C:=C:\\work", "Path=C:\\old", "USERNAME=jo", "TEMP=C:\\t",
                                        "TALVENQUIRREL_SESSION_TOKEN=inherited"};
  const std::vector<relay::EnvironmentValue> machine = {
      {"Path", "C:\\Windows\\system32"}, {"UserName", "SYSTEM"}, {"windir", "C:\\Windows"}, {"temp", "C:\\m"}};
  const std::vector<relay::EnvironmentValue> user = {{"PATH", "C:\\Users\\jo\\npm"}, {"TEMP", "C:\\u"}, {"editor", "x"}};

  // The old C:\work entry survives and C:\old does not, because the registry's PATH replaces the
  // relay's own. USERNAME stays jo although the machine lists SYSTEM. The result is ordered by
  // name without regard to case, which puts editor before Path and windir last.
  EXPECT_EQ(relay::merge_agent_environment(own, machine, user, "tok"),
            (std::vector<std::string>{"=C:=C:\\work", "editor=x", "Path=C:\\Windows\\system32;C:\\Users\\jo\\npm",
                                      "TALVENQUIRREL_SESSION_TOKEN=tok", "TEMP=C:\\u", "USERNAME=jo",
                                      "windir=C:\\Windows"}));
  // Without a session the inherited token passes; a user path without a
  // PATH in force becomes the PATH.
  EXPECT_EQ(relay::merge_agent_environment({"TALVENQUIRREL_SESSION_TOKEN=inherited"}, {}, {{"path", "C:\\u"}},
                                           std::nullopt),
            (std::vector<std::string>{"Path=C:\\u", "TALVENQUIRREL_SESSION_TOKEN=inherited"}));
  // The length is given because the text contains null characters and would otherwise end at the
  // first. Each entry takes three characters and a null, and one more null closes the block: 4 + 4
  // + 1 = 9.
  EXPECT_EQ(relay::environment_block({"A=1", "B=2"}), std::wstring(L"A=1\0B=2\0\0", 9));
  // An empty block still needs two nulls.
  EXPECT_EQ(relay::environment_block({}), std::wstring(L"\0\0", 2));
}

TEST(ConsoleControlWindows, InterruptBreakAndCloseDeregisterAndLeaveTheEventToTheSystem) {
  TempDir dir;
  relay_test::FakeEngine engine;
  // Only Claude's port file is written, since the sessions below are all created for that agent.
  relay_test::write_file(dir.path() / "claude-hud-port.json", "{\"port\": " + std::to_string(engine.port()) + "}");
  relay_test::write_file(dir.path() / "managed-session-token.json", R"({"token": "cap"})");
  engine.set_handler([](const relay_test::SeenRequest& r) {
    if (r.path.ends_with("/register")) return relay_test::Answer{200, R"({"session_handle":"h-1"})"};
    return relay_test::Answer{200, "{}"};
  });
  const std::string data = platform::path_to_utf8(dir.path());
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "TALVENQUIRREL_DATA_DIR") return data;
    return std::nullopt;
  };
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT}) {
    // Each event needs a session of its own, because a handled event uses up the registration and
    // empties the global slot.
    auto created = relay::create_session(AgentKind::Claude, env);
    ASSERT_EQ(created.status, relay::RegisterStatus::Registered);
    // The engine keeps its requests across the loop, so the check counts the increase and not the
    // total.
    const auto before = engine.requests_to("/deregister").size();
    // FALSE tells Windows that the event was not handled, so the next handler runs, by default the
    // one that ends the process.
    EXPECT_EQ(relay::console_ctrl_handler(event), FALSE) << "the system's handling follows";
    const bool deregisters = event != CTRL_LOGOFF_EVENT;
    EXPECT_EQ(engine.requests_to("/deregister").size(), before + (deregisters ? 1 : 0)) << event;
    // After a logoff event the session is still in the slot, and taking it out here also clears
    // the way for whatever uses the slot next.
    EXPECT_EQ(relay::take_global_session() == nullptr, deregisters) << event;
  }
}

TEST(ConsoleModeWindows, RawInputTurnsOffProcessedLineAndEchoAndTurnsOnVirtualTerminalInput) {
  // The lowest three bits, for processed input, line input and echo, are cleared and 0x0200 is
  // set: 0x01F7 becomes 0x01F0 and then 0x03F0. The other bits pass through unchanged.
  EXPECT_EQ(relay::raw_console_mode(0x01F7), 0x03F0u);  // a fresh console's mode
  EXPECT_EQ(relay::raw_console_mode(0x0000), 0x0200u);
  // Virtual terminal input is already on here and stays on; only the three low bits go.
  EXPECT_EQ(relay::raw_console_mode(0x0207), 0x0200u);
  EXPECT_EQ(relay::raw_console_mode(0xFFFFFFFF), 0xFFFFFFF8u);
}

}  // namespace
