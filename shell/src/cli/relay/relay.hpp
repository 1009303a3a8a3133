// Runs the agent on a pseudo-terminal and pumps bytes until it ends: the
// user's keystrokes to the agent, the agent's output to the terminal, size
// changes to the pseudo-terminal and delivered replies as typed input.
//
// Ways out of run_agent: agent not found (1); a failure of the terminal, the
// pseudo-terminal or the agent's start (the error line, 1); the agent ended
// (its exit status, 128 + signal when a signal ended it); the engine asked
// the session to end (0, without waiting for the agent).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_kind.hpp"
#include "session.hpp"

namespace relay {

int run_agent(AgentKind kind, const std::vector<std::string>& agent_args, std::shared_ptr<ManagedSession> session);

// The agent's program along PATH: the first entry holding an executable
// regular file of its name (links followed). An empty entry means `cwd`.
std::optional<std::filesystem::path> find_agent(AgentKind kind, const std::optional<std::string>& path_env,
                                                const std::filesystem::path& cwd);

// The text shown when the agent is not on PATH.
std::string agent_not_found_text(AgentKind kind);

// The relay's environment for the agent, with TALVENQUIRREL_SESSION_TOKEN set
// to the session's token when there is a session.
std::vector<std::string> agent_environment(char* const* environ_entries, const ManagedSession* session);

// Writes all of `text` to a descriptor (standard output under the relay's
// output lock). False on an error.
bool write_all(int fd, std::string_view text) noexcept;
void write_stderr(std::string_view text) noexcept;

}  // namespace relay
