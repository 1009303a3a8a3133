/*
 * Turns the command line into one run of a coding agent. relay_main answers help and usage errors
 * at once; for a run it prepares the console and the HTTP client, tries to create a session unless
 * the arguments rule one out, prints the notices for the outcome and hands over to run_agent,
 * whose result becomes the exit status. A run without a session still starts the agent, so the
 * registration outcome changes the notices but not whether the agent runs.
 */
#include "entry.hpp"

#include "console.hpp"
#include "http.hpp"
#include "relay.hpp"

namespace relay {

const std::string_view USAGE =
    "Usage: talvenquirrel <claude|codex> [agent arguments]\n"
    "\n"
    "Starts Claude Code or Codex so Talvenquirrel can send voice replies\n"
    "after a turn ends.\n"
    "All arguments are passed to the selected coding agent unchanged.\n"
    "\n"
    "Examples:\n"
    "  talvenquirrel claude --model opus\n"
    "  talvenquirrel codex --model gpt-5.6\n"
    "  talvenquirrel codex resume --last\n";

// An empty list or an unknown first word returns the initial UsageError. For example, "codex
// resume --last" gives Run, Codex and the two arguments "resume" and "--last", while "--model
// claude" is a usage error because the agent's name is not first.
ParsedArgs parse_args(const std::vector<std::string>& args) {
  ParsedArgs out;
  if (args.empty()) return out;
  const std::string& first = args.front();
  if (first == "-h" || first == "--help") {
    out.what = ParsedArgs::What::Help;
    return out;
  }
  for (AgentKind kind : {AgentKind::Claude, AgentKind::Codex}) {
    if (first == traits(kind).argument) {
      out.what = ParsedArgs::What::Run;
      out.agent = kind;
      out.agent_args.assign(args.begin() + 1, args.end());
      return out;
    }
  }
  return out;
}

bool remote_session_excluded(AgentKind kind, const std::vector<std::string>& agent_args) {
  if (!traits(kind).remote_disables_session) return false;
  for (const auto& a : agent_args) {
    // The whole argument must match, so "--remote=x" does not count.
    if (a == "--remote") return true;
  }
  return false;
}

// The terminal notice and the registration notice are independent and may both appear, the
// terminal one first. With WT_SESSION set and a status of Silent or Registered the result is
// empty.
std::string startup_notices(AgentKind kind, RegisterStatus status, bool wt_session_set) {
  const std::string name = traits(kind).display_name;
  const std::string as_usual = name + " works exactly as usual.\n";
  std::string out;
  if (!wt_session_set) {
    out += "Voice replies are tested in Windows Terminal only.\nThey may still work here. " + as_usual;
  }
  switch (status) {
    case RegisterStatus::NotConnected:
      out += name + " is not connected, so voice replies are off.\nConnect it in Talvenquirrel under Experimental.\n" +
             as_usual;
      break;
    case RegisterStatus::NeedsNewerVersion:
      out += name + " voice replies need a newer Talvenquirrel version.\n" + as_usual;
      break;
    case RegisterStatus::RemoteCodex:
      out += "Voice replies are off for remote Codex sessions.\nCodex works exactly as usual.\n";
      break;
    case RegisterStatus::Silent:
    case RegisterStatus::Registered:
      break;
  }
  return out;
}

void print_startup_notices(AgentKind kind, RegisterStatus status, const platform::EnvLookup& env) {
  write_stderr(startup_notices(kind, status, env("WT_SESSION").has_value()));
}

int relay_main(const std::vector<std::string>& args) {
  ParsedArgs parsed = parse_args(args);
  if (parsed.what == ParsedArgs::What::Help) {
    (void)write_all(kStdoutFd, USAGE);
    return 0;
  }
  if (parsed.what == ParsedArgs::What::UsageError) {
    write_stderr(USAGE);
    return 1;
  }

  // Before any other thread: the console's control events (on Linux the
  // signals, which then go to the signal thread only), and the HTTP client's
  // one-time set-up.
  install_console_control();
  http_global_init();

  // When the session is excluded, `created.session` keeps its initial value and no registration
  // request is made.
  CreatedSession created;
  if (remote_session_excluded(parsed.agent, parsed.agent_args)) {
    created.status = RegisterStatus::RemoteCodex;
  } else {
    created = create_session(parsed.agent);
  }
  // The notices must be written before run_agent, which hands the screen to the agent.
  print_startup_notices(parsed.agent, created.status);
  return run_agent(parsed.agent, parsed.agent_args, std::move(created.session));
}

}  // namespace relay
