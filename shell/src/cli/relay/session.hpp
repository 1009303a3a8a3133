// The relay's side of the engine's managed-session protocol: where it finds
// the engine (data directory and port file), how it proves that it may
// register (capability-token file), the session token, the four requests
// (register, pending, delivered, deregister), the watchdog that keeps the
// registration current, the poller that turns delivered replies into input
// for the agent, and the process-wide slot through which the signal handler
// and the fatal-error hook deregister.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_kind.hpp"
#include "platform/data_dir.hpp"
#include "write_channel.hpp"

namespace relay {

inline constexpr std::uint16_t kDefaultEnginePort = 38420;
inline constexpr const char* kTokenFile = "managed-session-token.json";

enum class RegisterStatus : int {
  Silent = 0,             // no session, or a failure the user is not told about
  NotConnected = 1,       // the engine answered 409
  NeedsNewerVersion = 2,  // Codex against an engine without the version 2 registration
  RemoteCodex = 3,        // Codex with "--remote": no session at all
  Registered = 4,
};

struct Registration {
  std::string base_url;          // "http://127.0.0.1:<port>"
  std::string capability_token;  // the token sent with the registration
  std::string session_handle;    // what the engine returned
};

struct ManagedSession {
  std::filesystem::path data_dir;
  std::string session_token;       // 64 lowercase hex characters
  std::optional<std::string> cwd;  // the relay's directory, when valid UTF-8
  std::uint32_t pid = 0;
  AgentKind agent = AgentKind::Claude;

  std::mutex registration_mutex;  // guards `registration` only, never held over I/O
  std::optional<Registration> registration;
  std::mutex register_lock;  // one registration attempt at a time
  std::atomic<bool> shutdown_requested{false};
};

struct PendingResponse {
  std::optional<std::string> reply;  // nullopt: no reply (null, absent or empty)
  bool shutdown_requested = false;
};

// Intervals and time-outs of the protocol (tests may shorten them).
struct SessionTimings {
  std::chrono::milliseconds register_timeout{3000};
  std::chrono::milliseconds poll_timeout{35000};
  std::chrono::milliseconds delivered_timeout{3000};
  std::chrono::milliseconds watchdog_interval{1000};
  std::chrono::milliseconds poll_cycle{1000};  // least time between empty polls, and the pause after a failure
};

// ---- files of the data directory ----

std::optional<std::filesystem::path> relay_data_directory(const platform::EnvLookup& env);
std::uint16_t read_engine_port(AgentKind kind, const std::filesystem::path& data_dir);
std::optional<std::string> read_capability_token(const std::filesystem::path& data_dir);
std::string base_url_for_port(std::uint16_t port);

// The port member of a port file's text; 38420 for anything unusable.
std::uint16_t parse_port_file(std::string_view text);
// The token of a capability-token file's text, if usable.
std::optional<std::string> parse_token_file(std::string_view text);
// Whether a session handle may be put into a request path.
bool is_valid_session_handle(std::string_view handle) noexcept;

// ---- the session ----

std::optional<std::string> new_session_token();
std::string register_body(const ManagedSession& session);

struct CreatedSession {
  std::shared_ptr<ManagedSession> session;
  RegisterStatus status = RegisterStatus::Silent;
};
CreatedSession create_session(AgentKind kind, const platform::EnvLookup& env = platform::process_environment(),
                              const SessionTimings& timings = {});

RegisterStatus register_session(ManagedSession& session, const SessionTimings& timings = {});
void deregister_session(ManagedSession& session, std::chrono::milliseconds timeout);
void deregister_global_session();

std::optional<Registration> registration_snapshot(ManagedSession& session);
bool is_registration_current(ManagedSession& session);
void clear_registration_if(ManagedSession& session, const std::string& handle);

// nullopt on failure.
std::optional<PendingResponse> poll_pending(const std::string& base_url, const std::string& capability_token,
                                            const std::string& handle, std::chrono::milliseconds timeout);
// The reply of a pending request, if it is a valid one.
std::optional<PendingResponse> parse_pending_response(std::string_view body);
// True when the request failed.
bool post_delivered(const std::string& base_url, const std::string& capability_token, const std::string& handle,
                    std::chrono::milliseconds timeout);

// The keystrokes that type a reply into the agent. Control characters other
// than tab, line feed and carriage return are removed first, so no escape
// sequence from a reply reaches the agent.
WriteJob reply_to_write_job(AgentKind kind, std::string_view reply);
std::string strip_control_characters(std::string_view text);

// Starts the watchdog and the poller (detached).
void start_session_threads(std::shared_ptr<ManagedSession> session, std::shared_ptr<std::atomic<bool>> relay_running,
                           JobSender sender, const SessionTimings& timings = {});

// ---- the process-wide slot ----

void set_global_session(std::shared_ptr<ManagedSession> session);
std::shared_ptr<ManagedSession> take_global_session();

}  // namespace relay
