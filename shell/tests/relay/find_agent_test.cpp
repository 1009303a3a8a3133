/*
 * Tests the search for the agent program along a PATH value and the building of the environment
 * handed to it. The search runs against real files, directories and symlinks in a scratch
 * directory, with PATH and the current directory passed as arguments. The environment test feeds
 * in a hand-made array, so neither test changes the process's own variables.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "relay.hpp"

namespace {

using relay::AgentKind;
using relay_test::TempDir;
using relay_test::write_file;

// The mode goes through chmod because the umask filters the mode of a newly created file but not
// one set by chmod.
void make_program(const std::filesystem::path& p, mode_t mode = 0755) {
  write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), mode);
}

TEST(FindAgent, TakesTheFirstExecutableFileAlongPath) {
  TempDir t;
  auto d = [&](const char* name) { return t.path() / name; };
  make_program(d("one/claude"), 0644);        // not executable: skipped
  std::filesystem::create_directories(d("two/claude"));  // a directory: skipped
  make_program(d("three/claude"));
  make_program(d("four/claude"));
  make_program(d("four/codex"));
  make_program(d("target/real-codex"));
  std::filesystem::create_directories(d("links"));
  std::filesystem::create_symlink(d("target/real-codex"), d("links/codex"));
  std::filesystem::create_symlink(d("nowhere"), d("one/codex"));  // dangling: skipped
  make_program(d("cwd/claude"));

  // A colon is added only once out has text, so an empty entry survives only after a non-empty
  // one: {one, "", four} becomes one::four.
  auto join = [&](std::initializer_list<std::string> parts) {
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : ":") + p;
    return out;
  };
  std::string one = d("one"), two = d("two"), three = d("three"), four = d("four"), links = d("links");
  struct Case {
    AgentKind agent;
    std::optional<std::string> path;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {AgentKind::Claude, std::nullopt, std::nullopt},
      {AgentKind::Claude, "", d("cwd") / "claude"},  // an empty entry is the current directory
      {AgentKind::Claude, join({one, two, three, four}), d("three/claude")},
      {AgentKind::Claude, join({four, three}), d("four/claude")},
      {AgentKind::Claude, join({one, two}), std::nullopt},
      {AgentKind::Claude, join({one, "", four}), d("cwd") / "claude"},
      {AgentKind::Claude, join({one, four}) + ":", d("four/claude")},
      {AgentKind::Codex, join({one, links, four}), d("links/codex")},
      {AgentKind::Codex, join({three}), std::nullopt},
  };
  for (const auto& c : cases) {
    // The path comes back as entry plus name with links unresolved: links/codex, not
    // target/real-codex.
    EXPECT_EQ(relay::find_agent(c.agent, c.path, d("cwd")), c.found) << c.path.value_or("(unset)");
  }
}

TEST(AgentEnvironment, SetsTheSessionTokenOnlyWithASession) {
  char a[] = "PATH=/bin";
  char b[] = "TALVENQUIRREL_SESSION_TOKEN=inherited";
  char c[] = "TALVENQUIRREL_SESSION_TOKEN_X=keep";
  char* env[] = {a, b, c, nullptr};
  relay::ManagedSession session;
  session.session_token = "abc";
  // The name is matched up to the equals sign, which keeps the _X variable, and the new token goes
  // last.
  EXPECT_EQ(relay::agent_environment(env, &session),
            (std::vector<std::string>{"PATH=/bin", "TALVENQUIRREL_SESSION_TOKEN_X=keep",
                                      "TALVENQUIRREL_SESSION_TOKEN=abc"}));
  EXPECT_EQ(relay::agent_environment(env, nullptr),
            (std::vector<std::string>{"PATH=/bin", "TALVENQUIRREL_SESSION_TOKEN=inherited",
                                      "TALVENQUIRREL_SESSION_TOKEN_X=keep"}));
}

}  // namespace
