// The two agents the relay can start, and everything that differs between them.
#pragma once

#include <chrono>

namespace relay {

enum class AgentKind : int { Claude = 0, Codex = 1 };

// How a dictated reply is typed into the agent.
enum class ReplyStyle {
  BracketedPaste,  // one paste, then a carriage return
  TextPauseEnter,  // line ends normalised, a pause, then a carriage return
};

struct AgentTraits {
  const char* argument;        // first command-line argument selecting it
  const char* display_name;    // in notices
  const char* program;         // looked up on PATH
  const char* port_file;       // in the data directory
  const char* register_path;   // registration endpoint
  bool register_sends_agent;   // body member `agent` ("codex")
  bool register_checks_v2;     // reply must carry protocol_version 2 and agent "codex"
  ReplyStyle reply_style;
  bool remote_disables_session;  // "--remote" among its arguments: no session
};

inline const AgentTraits& traits(AgentKind kind) {
  static constexpr AgentTraits kClaude{"claude",          "Claude",
                                       "claude",          "claude-hud-port.json",
                                       "/api/managed-sessions/register",
                                       false,             false,
                                       ReplyStyle::BracketedPaste, false};
  static constexpr AgentTraits kCodex{"codex",           "Codex",
                                      "codex",           "codex-hud-port.json",
                                      "/api/managed-sessions/v2/register",
                                      true,              true,
                                      ReplyStyle::TextPauseEnter, true};
  return kind == AgentKind::Codex ? kCodex : kClaude;
}

// The pause between a Codex reply's text and its carriage return.
inline constexpr std::chrono::milliseconds kCodexSubmitPause{250};

}  // namespace relay
