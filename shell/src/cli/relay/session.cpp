/*
 * Finds the engine through small files in the data directory, registers this process with it over
 * local HTTP and turns the replies it hands out into input for the agent. create_session makes the
 * session, puts it into the global slot and tries to register; start_session_threads then starts
 * two loops that share the session's registration. The watchdog registers again when the
 * registration is missing or no longer matches the files. The poller works on a copy and clears
 * the registration when a poll fails, which makes the watchdog act. Deregistering takes the
 * registration out first, so it is not sent twice.
 */
#include "session.hpp"

#include <array>
#include <thread>

#include "fatal.hpp"
#include "http.hpp"
#include "platform/current_process.hpp"
#include "platform/path_text.hpp"
#include "platform/random.hpp"
#include "strict_json.hpp"

namespace relay {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- files of the data directory ----

std::optional<std::filesystem::path> relay_data_directory(const platform::EnvLookup& env) {
  return platform::data_directory(platform::DataDirVariable::WhenNonEmpty, env);
}

// Accepts an unsigned number or a string of digits with at most one leading plus: 8080, "8080" and
// "+8080" all give 8080. A negative number, a fraction, "80a", 0 or 70000 gives the default, and
// so does a repeated port member, where it would be unclear which one counts.
std::uint16_t parse_port_file(std::string_view text) {
  auto doc = parse_strict_json(text);
  if (!doc || !doc->value.is_object() || doc->duplicate_members.count("port") != 0) return kDefaultEnginePort;
  auto it = doc->value.find("port");
  if (it == doc->value.end()) return kDefaultEnginePort;
  std::uint64_t port = 0;
  if (it->is_number_unsigned()) {
    port = it->get<std::uint64_t>();
  } else if (it->is_string()) {
    std::string_view s = it->get_ref<const std::string&>();
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return kDefaultEnginePort;
    for (char ch : s) {
      if (ch < '0' || ch > '9') return kDefaultEnginePort;
      port = port * 10 + static_cast<std::uint64_t>(ch - '0');
      // Checked after each digit, so port is at most 65535 before the next step and a long string
      // of digits cannot overflow it.
      if (port > 65535) return kDefaultEnginePort;
    }
  } else {
    return kDefaultEnginePort;
  }
  // Catches 0 from either form and large values from the number form, before the cast to 16 bits
  // would cut them.
  if (port < 1 || port > 65535) return kDefaultEnginePort;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string> parse_token_file(std::string_view text) {
  auto doc = parse_strict_json(text);
  if (!doc || !doc->value.is_object() || doc->duplicate_members.count("token") != 0) return std::nullopt;
  auto it = doc->value.find("token");
  if (it == doc->value.end() || !it->is_string()) return std::nullopt;
  std::string token = it->get<std::string>();
  if (token.empty()) return std::nullopt;
  // The token travels in a header: a line break or other control character
  // in it could add headers of its own, so such a token is not used.
  for (unsigned char ch : token) {
    // Tab is the one control character let through; bytes from 0x80 up pass as well.
    if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return std::nullopt;
  }
  return token;
}

// Reads the file afresh on each call, so a port changed while the relay runs is noticed by the
// watchdog's next check.
std::uint16_t read_engine_port(AgentKind kind, const std::filesystem::path& data_dir) {
  auto text = read_small_file(data_dir / traits(kind).port_file);
  if (!text) return kDefaultEnginePort;
  return parse_port_file(*text);
}

std::optional<std::string> read_capability_token(const std::filesystem::path& data_dir) {
  auto text = read_small_file(data_dir / kTokenFile);
  if (!text) return std::nullopt;
  return parse_token_file(*text);
}

std::string base_url_for_port(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Without slash, dot, percent sign or question mark a handle stays a single path segment, which
// poll_pending and post_delivered rely on when they insert it unescaped.
bool is_valid_session_handle(std::string_view handle) noexcept {
  if (handle.empty() || handle.size() > 512) return false;
  for (char ch : handle) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// ---- the session ----

std::optional<std::string> new_session_token() {
  // 32 random bytes become 64 digits, high half first, so 0xAF gives "af". There is no weaker
  // fallback: without random bytes create_session returns no session.
  std::array<std::uint8_t, 32> bytes{};
  if (!platform::secure_random(bytes).ok()) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string register_body(const ManagedSession& session) {
  // nlohmann's objects keep their members sorted by name.
  nlohmann::json body = nlohmann::json::object();
  if (traits(session.agent).register_sends_agent) body["agent"] = "codex";
  if (session.cwd) body["cwd"] = *session.cwd;
  body["pid"] = session.pid;
  body["token"] = session.session_token;
  // The replace handler substitutes invalid UTF-8, where the default one would make dump() throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::optional<std::string> current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  std::string text = platform::path_to_utf8(cwd);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

struct GlobalSlot {
  std::mutex mutex;
  std::shared_ptr<ManagedSession> session;
};

// Never destroyed: the signal thread and the fatal-error hook may use it
// while the process ends.
GlobalSlot& global_slot() {
  static GlobalSlot* slot = new GlobalSlot();
  return *slot;
}

// What a register reply means: a status to report, or a handle to store.
struct RegisterOutcome {
  RegisterStatus status = RegisterStatus::Silent;
  // Set only together with Registered; register_session decides by this member and not by the
  // status.
  std::optional<std::string> handle;
};

// A 404 or a body that is not strict JSON is taken as an engine without this registration:
// NeedsNewerVersion for an agent whose traits ask for the version 2 check, otherwise Silent. The
// 409 and 404 answers are looked for in the error's code, not in reply->status.
RegisterOutcome classify_register_reply(AgentKind kind, const platform::Result<HttpReply>& reply) {
  const bool v2 = traits(kind).register_checks_v2;
  const RegisterStatus old_engine = v2 ? RegisterStatus::NeedsNewerVersion : RegisterStatus::Silent;
  if (!reply.ok()) {
    int code = reply.error().code;
    if (code == 409) return {RegisterStatus::NotConnected, {}};
    if (code == 404) return {old_engine, {}};
    return {RegisterStatus::Silent, {}};
  }
  if (reply->status != 200) return {RegisterStatus::Silent, {}};
  auto doc = parse_strict_json(reply->body);
  if (!doc) return {old_engine, {}};
  const nlohmann::json& v = doc->value;
  // A member that appears twice counts as missing, so an ambiguous reply cannot pass the checks
  // below.
  auto member = [&](const char* name) -> const nlohmann::json* {
    if (!v.is_object() || doc->duplicate_members.count(name) != 0) return nullptr;
    auto it = v.find(name);
    return it == v.end() ? nullptr : &*it;
  };
  // These checks come before the handle is read, so a good handle is still refused when the reply
  // does not confirm version 2 and the agent. The version must be the integer 2; "2" and 2.0 fail.
  if (v2) {
    const auto* protocol = member("protocol_version");
    const auto* agent = member("agent");
    bool protocol_ok = protocol != nullptr && protocol->is_number_unsigned() && protocol->get<std::uint64_t>() == 2;
    bool agent_ok = agent != nullptr && agent->is_string() && agent->get_ref<const std::string&>() == "codex";
    if (!protocol_ok || !agent_ok) return {RegisterStatus::NeedsNewerVersion, {}};
  }
  const auto* handle = member("session_handle");
  if (handle == nullptr || !handle->is_string()) return {RegisterStatus::Silent, {}};
  // A handle goes into request paths: one that could change the path counts as none.
  const auto& text = handle->get_ref<const std::string&>();
  if (!is_valid_session_handle(text)) return {RegisterStatus::Silent, {}};
  return {RegisterStatus::Registered, text};
}

}  // namespace

void set_global_session(std::shared_ptr<ManagedSession> session) {
  std::shared_ptr<ManagedSession> previous;
  {
    std::lock_guard lock(global_slot().mutex);
    previous = std::exchange(global_slot().session, std::move(session));
  }
  // `previous` is released here, outside the lock.
}

// Taking empties the slot, so when several ways out of the process race, only one gets the session
// and deregisters it.
std::shared_ptr<ManagedSession> take_global_session() {
  std::lock_guard lock(global_slot().mutex);
  return std::exchange(global_slot().session, nullptr);
}

// Returns no session when the directory or the token cannot be had. When only the registration
// fails, the session is still returned, so the watchdog can try again later.
CreatedSession create_session(AgentKind kind, const platform::EnvLookup& env, const SessionTimings& timings) {
  auto dir = relay_data_directory(env);
  if (!dir) return {};
  auto token = new_session_token();
  if (!token) return {};
  auto session = std::make_shared<ManagedSession>();
  session->data_dir = *dir;
  session->session_token = std::move(*token);
  session->cwd = current_directory();
  session->pid = platform::current_process_id();
  session->agent = kind;
  // In the slot before the request goes out, so deregister_global_session can find a registration
  // as soon as it is stored.
  set_global_session(session);
  RegisterStatus status = register_session(*session, timings);
  return {std::move(session), status};
}

RegisterStatus register_session(ManagedSession& session, const SessionTimings& timings) {
  // Held for the whole attempt, requests included, while registration_mutex is taken only at the
  // end to store the result. Snapshots therefore do not wait for the network. The order is
  // register_lock first, then registration_mutex.
  std::lock_guard attempt(session.register_lock);
  auto token = read_capability_token(session.data_dir);
  if (!token) return RegisterStatus::Silent;
  std::string base = base_url_for_port(read_engine_port(session.agent, session.data_dir));

  HttpRequest request;
  request.method = "POST";
  request.url = base + traits(session.agent).register_path;
  request.capability_token = *token;
  request.json_body = register_body(session);
  request.timeout = timings.register_timeout;
  RegisterOutcome outcome = classify_register_reply(session.agent, http_request(request));
  // A failed attempt leaves session.registration as it was.
  if (!outcome.handle) return outcome.status;

  // The engine may have changed its token while we waited: a registration
  // made with the old one is not kept (the watchdog registers again).
  auto now = read_capability_token(session.data_dir);
  if (!now || *now != *token) return RegisterStatus::Silent;

  std::lock_guard lock(session.registration_mutex);
  session.registration = Registration{std::move(base), std::move(*token), std::move(*outcome.handle)};
  return RegisterStatus::Registered;
}

void deregister_session(ManagedSession& session, std::chrono::milliseconds timeout) {
  std::optional<Registration> taken;
  {
    // The registration is moved out under the lock and the request is sent after it is released. A
    // second call finds nothing and returns. The request uses the address and token of the
    // registration itself, even if the files have changed since.
    std::lock_guard lock(session.registration_mutex);
    taken = std::exchange(session.registration, std::nullopt);
  }
  if (!taken) return;
  HttpRequest request;
  request.method = "POST";
  request.url = taken->base_url + "/api/managed-sessions/deregister";
  request.capability_token = taken->capability_token;
  request.json_body = nlohmann::json{{"token", session.session_token}}.dump();
  request.timeout = timeout;
  (void)http_request(request);
}

void deregister_global_session() {
  auto session = take_global_session();
  if (session) deregister_session(*session, 1s);
}

// Returns a copy, so callers can make slow requests without the lock; it may be outdated by the
// time they use it.
std::optional<Registration> registration_snapshot(ManagedSession& session) {
  std::lock_guard lock(session.registration_mutex);
  return session.registration;
}

// False when the token file is unusable, when there is no registration, or when token or port
// differ. After registering on port 38420, a port file that now says 38500 gives a different URL,
// and the watchdog registers again.
bool is_registration_current(ManagedSession& session) {
  auto token = read_capability_token(session.data_dir);
  if (!token) return false;
  auto reg = registration_snapshot(session);
  if (!reg) return false;
  return reg->capability_token == *token &&
         reg->base_url == base_url_for_port(read_engine_port(session.agent, session.data_dir));
}

// The handle is compared because the watchdog may have registered anew while a poll was failing.
// If the poll used "a" and "b" is stored by now, "b" stays.
void clear_registration_if(ManagedSession& session, const std::string& handle) {
  std::lock_guard lock(session.registration_mutex);
  if (session.registration && session.registration->session_handle == handle) session.registration.reset();
}

// An absent, null or empty reply is a valid answer without a reply. A wrong type or any repeated
// member gives nullopt, which the poller treats like a failed request: {"reply":""} keeps the
// registration, {"reply":5} costs it.
std::optional<PendingResponse> parse_pending_response(std::string_view body) {
  auto doc = parse_strict_json(body);
  if (!doc || !doc->value.is_object() || !doc->duplicate_members.empty()) return std::nullopt;
  PendingResponse out;
  const auto& v = doc->value;
  if (auto it = v.find("reply"); it != v.end()) {
    if (it->is_string()) {
      if (!it->get_ref<const std::string&>().empty()) out.reply = it->get<std::string>();
    } else if (!it->is_null()) {
      return std::nullopt;
    }
  }
  if (auto it = v.find("shutdown_requested"); it != v.end()) {
    if (!it->is_boolean()) return std::nullopt;
    out.shutdown_requested = it->get<bool>();
  }
  return out;
}

std::optional<PendingResponse> poll_pending(const std::string& base_url, const std::string& capability_token,
                                            const std::string& handle, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "GET";
  request.url = base_url + "/api/managed-sessions/" + handle + "/pending";
  request.capability_token = capability_token;
  request.timeout = timeout;
  auto reply = http_request(request);
  if (!reply.ok()) return std::nullopt;
  return parse_pending_response(reply->body);
}

bool post_delivered(const std::string& base_url, const std::string& capability_token, const std::string& handle,
                    std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = base_url + "/api/managed-sessions/" + handle + "/delivered";
  request.capability_token = capability_token;
  request.json_body = "{}";
  request.timeout = timeout;
  return !http_request(request).ok();
}

std::string strip_control_characters(std::string_view text) {
  // The text is valid UTF-8 (it came through the JSON reader); C1 controls
  // are the two-byte sequences C2 80 to C2 9F.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto ch = static_cast<unsigned char>(text[i]);
    // Only the control byte goes and the rest of a sequence stays as plain text: ESC followed by
    // "[31m" leaves "[31m".
    if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') continue;
    if (ch == 0x7F) continue;
    if (ch == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(ch));
  }
  return out;
}

WriteJob reply_to_write_job(AgentKind kind, std::string_view reply) {
  std::string text = strip_control_characters(reply);
  // The markers are added after the stripping, which would remove their ESC. A reply that contains
  // the end marker has already lost its ESC and cannot close the paste early. The carriage return
  // stands outside the paste and submits it.
  if (traits(kind).reply_style == ReplyStyle::BracketedPaste) {
    std::string chunk = "\x1b[200~";
    chunk += text;
    chunk += "\x1b[201~\r";
    return WriteJob{{std::move(chunk)}, 0ms};
  }
  // Each line break becomes a single line feed, so "a\r\nb\rc" turns into "a\nb\nc" and the only
  // carriage return is the separate last chunk. Being a chunk of its own, it is written after the
  // job's delay.
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(text[i]);
    }
  }
  return WriteJob{{std::move(normalised), "\r"}, kCodexSubmitPause};
}

// ---- the two session threads ----

namespace {

void watchdog_thread(const std::shared_ptr<ManagedSession>& session, const std::shared_ptr<std::atomic<bool>>& running,
                     const SessionTimings& timings) {
  while (running->load()) {
    // With no usable token file this is false each time, but register_session then returns before
    // it sends anything, so a round costs only a file read.
    if (!is_registration_current(*session)) {
      (void)register_session(*session, timings);
      // The relay may have stopped during the request, and its own deregistration may have run
      // before this registration was stored, so it is undone here.
      if (!running->load()) {
        deregister_session(*session, 1s);
        return;
      }
    }
    std::this_thread::sleep_for(timings.watchdog_interval);
  }
}

void pending_poller_thread(const std::shared_ptr<ManagedSession>& session,
                           const std::shared_ptr<std::atomic<bool>>& running, JobSender& sender,
                           const SessionTimings& timings) {
  while (running->load()) {
    // One snapshot serves the whole round, so the delivered message goes to the engine and handle
    // the reply came from, even if the watchdog registers anew in between.
    auto snapshot = registration_snapshot(*session);
    if (!snapshot) {
      std::this_thread::sleep_for(timings.poll_cycle);
      continue;
    }
    auto started = Clock::now();
    auto pending = poll_pending(snapshot->base_url, snapshot->capability_token, snapshot->session_handle,
                                timings.poll_timeout);
    if (!pending) {
      // Clearing it makes the watchdog's next check fail and so leads to a new registration; until
      // then the loop above finds no snapshot and waits.
      clear_registration_if(*session, snapshot->session_handle);
      std::this_thread::sleep_for(timings.poll_cycle);
      continue;
    }
    // Looked at before the reply, so a reply in the same answer is not typed.
    if (pending->shutdown_requested) {
      session->shutdown_requested.store(true);
      return;
    }
    if (!pending->reply) {
      auto spent = Clock::now() - started;
      // An empty answer after 200 ms is followed by a pause of 800 ms with the default cycle; one
      // that took longer than the cycle is followed by the next poll at once.
      if (spent < timings.poll_cycle) std::this_thread::sleep_for(timings.poll_cycle - spent);
      continue;
    }
    // Delivery is reported only after the channel has taken the job. There is no pause after a
    // reply, so a further one is fetched straight away.
    if (!sender.send(reply_to_write_job(session->agent, *pending->reply))) return;
    (void)post_delivered(snapshot->base_url, snapshot->capability_token, snapshot->session_handle,
                         timings.delivered_timeout);
  }
}

}  // namespace

// The threads are detached and can outlive the caller, so they hold shared ownership of session
// and flag and their own copy of timings, which may be a temporary default argument.
void start_session_threads(std::shared_ptr<ManagedSession> session, std::shared_ptr<std::atomic<bool>> relay_running,
                           JobSender sender, const SessionTimings& timings) {
  spawn_detached("watchdog", [session, relay_running, timings] { watchdog_thread(session, relay_running, timings); });
  spawn_detached("pending poller", [session, relay_running, sender = std::move(sender), timings]() mutable {
    pending_poller_thread(session, relay_running, sender, timings);
  });
}

}  // namespace relay
