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
#include "output.hpp"
#include "session.hpp"

namespace relay {

int run_agent(AgentKind kind, const std::vector<std::string>& agent_args, std::shared_ptr<ManagedSession> session);

// The text shown when the agent is not on PATH.
std::string agent_not_found_text(AgentKind kind);

#ifndef _WIN32
// The agent's program along PATH: the first entry holding an executable
// regular file of its name (links followed). An empty entry means `cwd`.
// (Windows: agent_command.hpp.)
std::optional<std::filesystem::path> find_agent(AgentKind kind, const std::optional<std::string>& path_env,
                                                const std::filesystem::path& cwd);

// The relay's environment for the agent, with TALVENQUIRREL_SESSION_TOKEN set
// to the session's token when there is a session.
std::vector<std::string> agent_environment(char* const* environ_entries, const ManagedSession* session);
#endif

}  // namespace relay
