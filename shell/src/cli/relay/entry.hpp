// The relay's entry: the command line, the usage text, the start-up order
// and the notices shown above the agent's screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent_kind.hpp"
#include "platform/data_dir.hpp"
#include "session.hpp"

namespace relay {

extern const std::string_view USAGE;

struct ParsedArgs {
  enum class What { Help, UsageError, Run };
  What what = What::UsageError;
  AgentKind agent = AgentKind::Claude;
  std::vector<std::string> agent_args;  // everything after the first argument, unchanged
};

// Only the first argument decides (byte for byte): "-h" or "--help", "claude"
// or "codex"; anything else, or nothing, is a usage error.
ParsedArgs parse_args(const std::vector<std::string>& args);

// Codex started with an argument that is exactly "--remote" gets no session.
bool remote_session_excluded(AgentKind kind, const std::vector<std::string>& agent_args);

// The notices for an agent and a registration outcome; `wt_session_set`
// tells whether WT_SESSION is set (an empty value counts as set).
std::string startup_notices(AgentKind kind, RegisterStatus status, bool wt_session_set);
void print_startup_notices(AgentKind kind, RegisterStatus status,
                           const platform::EnvLookup& env = platform::process_environment());

// Steps after the fatal-error hook: arguments, session, notices, run.
// Returns the exit status.
int relay_main(const std::vector<std::string>& args);

}  // namespace relay
