// The update gate: update channel, built-in sunset policy, the engine's
// state, and the user's opt-out of scheduled checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/data_dir.hpp"
#include "sunset_updater/internal.hpp"

#ifndef TQ_RELEASE_HOST
#define TQ_RELEASE_HOST "updates.talvenquirrel.invalid"
#endif
#ifndef TQ_DOWNLOAD_PAGE
#define TQ_DOWNLOAD_PAGE "https://talvenquirrel.invalid/download"
#endif

namespace sunset_updater {

namespace au = appshell::updater;

namespace {

constexpr auto kEngineGetTimeout = std::chrono::seconds(2);
constexpr std::uint64_t kMaxEngineReply = 4ull << 20;
constexpr const char* kOptOutFile = "update-opt-out.json";
constexpr std::size_t kMaxOptOutFile = 1u << 20;

// The whole file, or: nullopt when it (or a folder on its path) does not
// exist, an error for any other failure. Only a regular file of at most
// kMaxOptOutFile bytes is read: a pipe or device in its place must neither
// block the gate nor feed it without end.
std::optional<platform::Result<std::string>> read_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_NONBLOCK lets the open of a pipe return without waiting for a writer, so that the file
    // type check below gets to refuse it.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    return platform::Result<std::string>(platform::Error("cannot open", err));
  }
  struct stat st {};
  // The type is read from the open descriptor and not from the path, so the file that was judged
  // is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return platform::Result<std::string>(platform::Error("not a regular file"));
  }
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      return platform::Result<std::string>(platform::Error("cannot read", err));
    }
    if (n == 0) break;
    // The limit is tested before appending, so text never grows past it. A file of exactly 1048576
    // bytes is still accepted.
    if (text.size() + static_cast<std::size_t>(n) > kMaxOptOutFile) {
      ::close(fd);
      return platform::Result<std::string>(platform::Error("too large"));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return platform::Result<std::string>(std::move(text));
}

bool is_string(const nlohmann::json& reply, const char* member, std::string_view value) {
  if (!reply.is_object()) return false;
  auto it = reply.find(member);
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// Only a real JSON boolean matches. A missing member, the number 1 or the string "true" gives
// false whichever value is asked for, so update_gate closes on an incomplete reply.
bool is_bool(const nlohmann::json& reply, const char* member, bool value) {
  if (!reply.is_object()) return false;
  auto it = reply.find(member);
  return it != reply.end() && it->is_boolean() && it->get<bool>() == value;
}

}  // namespace

void Clock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

std::string_view built_in_release_host() { return TQ_RELEASE_HOST; }
std::string_view built_in_download_page() { return TQ_DOWNLOAD_PAGE; }

// Customer mode with a null cutoff is the pair that sunset_policy_allows_updates accepts at any
// time.
std::string built_in_sunset_policy() {
  nlohmann::ordered_json doc = {{"mode", "customer"}, {"cutoff_utc", nullptr}, {"download_page", TQ_DOWNLOAD_PAGE}};
  return doc.dump();
}

Settings default_settings(au::Config plugin, std::string running_version) {
  Settings s;
  s.running_version = std::move(running_version);
  s.plugin = std::move(plugin);
  s.release_host = std::string(built_in_release_host());
  s.feed_url = "https://" + s.release_host + "/latest.json";
  s.sunset_policy = built_in_sunset_policy();
  // Stored as a callback, so the directory is looked up at each opt-out check and not once at
  // start.
  s.data_dir = [] { return platform::data_directory(platform::DataDirVariable::WhenSet); };
  return s;
}

std::optional<nlohmann::json> engine_get(const Settings& settings, std::string_view path) {
  au::http::Request req;
  req.url = settings.engine_api + std::string(path);
  req.settings.timeout = kEngineGetTimeout;
  req.settings.follow_redirects = false;
  req.settings.protocols = "http";
  req.settings.bypass_proxy = true;
  req.settings.user_agent.clear();
  req.max_body = kMaxEngineReply;
  auto resp = au::http::perform(req);
  if (!resp || resp->status >= 400) return std::nullopt;
  return au::parse_json_strict(resp->body);
}

bool sunset_policy_allows_updates(std::chrono::system_clock::time_point now, std::string_view policy) {
  auto doc = au::parse_json_strict(policy);
  if (!doc || !doc->is_object()) return false;
  auto mode = doc->find("mode");
  if (mode == doc->end() || !mode->is_string()) return false;
  auto cutoff = doc->find("cutoff_utc");
  // The cutoff must be present and null. A customer policy that lacks the member is refused like a
  // malformed one.
  if (*mode == "customer") return cutoff != doc->end() && cutoff->is_null();
  if (*mode != "finite" || cutoff == doc->end() || !cutoff->is_string()) return false;
  const auto& text = cutoff->get_ref<const std::string&>();
  // Fixes the shape to that of "2030-01-01T00:00:00Z": 20 characters, T at index 10, Z at index
  // 19. Fractions of a second and numeric offsets are thus refused before parsing.
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z') return false;
  auto instant = au::parse_rfc3339(text);
  return instant && au::Instant::from(now) < *instant;
}

// Only a missing file means that there is no opt-out. A file that cannot be read or understood
// counts as an opt-out, so a scheduled check never overrides a choice it could not read. A
// readable one holds until expires_at and has ended at that very instant.
bool update_opted_out(const Settings& settings, Clock& clock) {
  auto dir = settings.data_dir ? settings.data_dir() : std::nullopt;
  if (!dir) return true;
  auto read = read_file(*dir / kOptOutFile);
  if (!read) return false;  // no file: not opted out
  if (!*read) return true;
  const std::string& text = **read;
  if (!au::valid_utf8(text)) return true;
  auto doc = au::parse_json_strict(text);
  if (!doc || !doc->is_object()) return true;
  auto expires = doc->find("expires_at");
  if (expires == doc->end() || !expires->is_string()) return true;
  auto until = au::parse_rfc3339(expires->get_ref<const std::string&>());
  if (!until) return true;
  return au::Instant::from(clock.now_utc()) < *until;
}

// Stops at the first condition that fails, beginning with the policy, which needs no request. The
// three engine requests run one after another with up to 2 s each, so a call can block for about 6
// s.
bool update_gate(UpdaterContext& app, bool manual) {
  Clock& clock = *app.services.clock;
  const Settings& s = app.settings;
  if (!sunset_policy_allows_updates(clock.now_utc(), s.sunset_policy)) return false;
  auto eula = engine_get(s, "eula/status");
  if (!eula) return false;
  auto config = engine_get(s, "config");
  if (!config) return false;
  auto lockdown = engine_get(s, "lockdown/status");
  if (!lockdown) return false;
  if (!is_string(*eula, "state", "ready") || !is_bool(*config, "setup_completed", true) ||
      !is_bool(*lockdown, "enabled", false) || !is_bool(*lockdown, "managed", false)) {
    return false;
  }
  // A manual request skips the opt-out and nothing else.
  if (!manual && update_opted_out(s, clock)) return false;
  // The clock is read afresh, because a finite policy may have reached its cutoff while the engine
  // was answering.
  return sunset_policy_allows_updates(clock.now_utc(), s.sunset_policy);
}

bool run_update_gate(UpdaterContext& app, bool manual, UpdateChannel channel) {
  if (channel == UpdateChannel::opensource) return false;
  // The job can hold app by reference because run_blocking waits for it.
  auto passed = run_blocking(app.services.blocking, [&app, manual] { return update_gate(app, manual); });
  // A job that was refused, dropped or threw gives nullopt, which counts as a closed gate.
  return passed.value_or(false);
}

}  // namespace sunset_updater
