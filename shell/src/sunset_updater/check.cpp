// The frame of the update commands, release validation, the offer registry,
// and the check, candidate and close commands.
#include <algorithm>
#include <cctype>

#include "sunset_updater/internal.hpp"

namespace sunset_updater {

namespace au = appshell::updater;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Accepts the characters RFC 3986 allows unescaped in a path, plus the slash. The percent sign is
// not among them.
bool path_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

CommandResult unavailable() { return update_unavailable(); }

}  // namespace

std::string_view to_string(UpdateChannel channel) {
  return channel == UpdateChannel::opensource ? "opensource" : "maintenance";
}

std::optional<UpdateChannel> channel_from_argument(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return UpdateChannel::maintenance;
  if (!value->is_string()) return std::nullopt;
  const auto& s = value->get_ref<const std::string&>();
  if (s == "maintenance") return UpdateChannel::maintenance;
  if (s == "opensource") return UpdateChannel::opensource;
  return std::nullopt;
}

bool window_allowed(std::string_view window_label) {
  return window_label == "main" || window_label == "popup-update";
}

platform::Error update_unavailable() { return platform::Error(std::string(kUpdateUnavailable)); }

// A strict allow-list: the address must already be in the form that is
// fetched, so nothing a URL parser would normalise (dot segments, escapes,
// backslashes, white space) is accepted.
bool download_url_allowed(std::string_view release_host, UpdateChannel channel, std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u >= 0x7F || c == '\\';
      })) {
    return false;
  }
  auto sep = url.find("://");
  if (sep == std::string_view::npos || lower(url.substr(0, sep)) != "https") return false;
  auto rest = url.substr(sep + 3);
  // Without a delimiter find_first_of gives npos. The min turns that into rest.size(), so the
  // substr for remainder yields an empty view instead of throwing.
  auto auth_end = std::min(rest.find_first_of("/?#"), rest.size());
  auto authority = rest.substr(0, auth_end);
  auto remainder = rest.substr(auth_end);
  if (authority.find('@') != std::string_view::npos || authority.starts_with("[")) return false;
  auto host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    // The port is compared as text: "host:443" passes, while "host:" and "host:0443" are refused.
    if (authority.substr(colon + 1) != "443") return false;
    host = authority.substr(0, colon);
  }
  if (host.empty() || lower(host) != lower(release_host)) return false;
  if (remainder.find_first_of("?#") != std::string_view::npos) return false;
  std::string_view path = remainder.empty() ? std::string_view("/") : remainder;
  if (path.find('%') != std::string_view::npos || !std::all_of(path.begin(), path.end(), path_char)) return false;
  std::size_t start = 0;
  // For "/a/../b" the segments are "", "a" and "..", and the third ends the check. The <= also
  // lets the empty segment after a trailing slash be looked at, since start may equal the size in
  // find and substr.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (channel == UpdateChannel::maintenance && path.starts_with("/opensource/")) return false;
  return true;
}

// Accepts only a strictly newer, plain 1.x release on the maintenance channel. With 1.4.0 running,
// 1.4.1 passes, but 1.4.0, 1.5.0-rc.1 and 2.0.0 do not. A version that does not parse, on either
// side, is a refusal.
bool validate_update(UpdateChannel channel, std::string_view version, std::string_view running_version) {
  auto offered = au::SemVer::parse(version);
  auto running = au::SemVer::parse(running_version);
  if (!offered || !running) return false;
  if (au::compare(*offered, *running) != std::strong_ordering::greater) return false;
  if (!offered->pre.empty() || !offered->build.empty()) return false;
  return channel == UpdateChannel::maintenance && offered->major == 1;
}

// With redirects off, a reply from the feed cannot send the client on to another address.
void configure_update_client(au::ClientSettings& client) { client.follow_redirects = false; }

CommandResult register_update(UpdaterContext& app, au::Release release, UpdateChannel channel) {
  if (!validate_update(channel, release.version, app.settings.running_version)) return unavailable();
  // The id is taken before the registry is known to have room, so a refused offer leaves a gap in
  // the numbering.
  const std::uint64_t id = app.next_update_id.fetch_add(1);
  // info must be filled before the registry lambda runs, because that lambda moves release away.
  nlohmann::ordered_json info;
  info["id"] = id;
  info["version"] = release.version;
  info["body"] = release.notes ? nlohmann::ordered_json(*release.notes) : nlohmann::ordered_json(nullptr);
  info["available"] = true;
  info["channel"] = std::string(to_string(channel));
  info["migration"] = nullptr;
  auto inserted = app.updates.with([&](std::map<std::uint64_t, PendingUpdate>& offers) {
    // A full registry refuses the new offer and evicts nothing. Room comes back when
    // sunset_update_close or sunset_update_install removes an entry.
    if (offers.size() >= kMaxOffers) return false;
    offers.emplace(id, PendingUpdate{std::move(release), std::nullopt, channel, false});
    return true;
  });
  if (!inserted || !*inserted) return unavailable();
  return info;
}

// slots is the map inside app.checked, so the caller must hold that lock. An expired entry is
// erased, but one with another version stays for a later request. Age is cut to whole seconds:
// 1799.9 s counts as 1799 and is still valid, 1800 s is not.
std::optional<au::Release> cached_candidate(std::map<UpdateChannel, CachedCheck>& slots, UpdateChannel channel,
                                            std::string_view version, std::chrono::steady_clock::time_point now) {
  auto slot = slots.find(channel);
  if (slot == slots.end()) return std::nullopt;
  const auto age = std::chrono::floor<std::chrono::seconds>(now - slot->second.checked_at);
  if (age >= kCacheLifetime) {
    slots.erase(slot);
    return std::nullopt;
  }
  if (slot->second.update.version != version) return std::nullopt;
  return slot->second.update;
}

CommandResult sunset_update_check(UpdaterContext& app, std::string_view window_label, bool manual,
                                  UpdateChannel channel) noexcept {
  try {
    if (!window_allowed(window_label)) return unavailable();
    if (!run_update_gate(app, manual, channel)) return unavailable();
    // The old result goes before the feed is asked, so a check that fails later leaves no
    // candidate behind for this channel.
    if (!app.checked.with([&](auto& slots) { slots.erase(channel); })) return unavailable();

    const Settings& s = app.settings;
    auto setup = [extra = s.extra_client_setup](au::ClientSettings& client) {
      configure_update_client(client);
      if (extra) extra(client);
    };
    auto updater = au::UpdaterBuilder(s.plugin, s.running_version)
                       .endpoints({s.feed_url})
                       .timeout(kFeedTimeout)
                       .configure_client(setup)
                       .target(s.target)
                       .installer(app.services.installer)
                       .build();
    if (!updater) return unavailable();
    auto found = updater->check();

    // The feed request may have taken up to 20 s, in which the engine's state or the policy's
    // cutoff may have changed, so the gate is asked again before the answer is used.
    if (!run_update_gate(app, manual, channel)) return unavailable();
    if (!found) return unavailable();
    // A feed without a release to offer is a success with null, unlike the failed request refused
    // just above.
    if (!*found) return nlohmann::ordered_json(nullptr);
    au::Release& release = **found;
    if (!download_url_allowed(s.release_host, channel, release.download_url)) return unavailable();
    if (!validate_update(channel, release.version, s.running_version)) return unavailable();
    const auto now = app.services.clock->monotonic();
    // The cache gets its own copy before release is moved into register_update. Since it is filled
    // first, a full registry does not lose the result: after a close, sunset_update_candidate can
    // register it without asking the feed again.
    if (!app.checked.with([&](auto& slots) { slots.insert_or_assign(channel, CachedCheck{release, now}); })) {
      return unavailable();
    }
    return register_update(app, std::move(release), channel);
  } catch (...) {
    return unavailable();
  }
}

CommandResult sunset_update_candidate(UpdaterContext& app, std::string_view window_label, bool manual,
                                      std::string_view version, UpdateChannel channel) noexcept {
  try {
    if (!window_allowed(window_label)) return unavailable();
    if (!run_update_gate(app, manual, channel)) return unavailable();
    const auto now = app.services.clock->monotonic();
    auto found = app.checked.with([&](auto& slots) { return cached_candidate(slots, channel, version, now); });
    if (!found || !*found) return unavailable();
    // No URL check is needed here, because sunset_update_check caches a release only after
    // download_url_allowed has passed it. register_update repeats the version check.
    return register_update(app, std::move(**found), channel);
  } catch (...) {
    return unavailable();
  }
}

CommandResult sunset_update_close(UpdaterContext& app, std::string_view window_label, std::uint64_t id) noexcept {
  try {
    if (!window_allowed(window_label)) return unavailable();
    // The number of erased entries is ignored, so closing an unknown or already closed id also
    // answers null.
    if (!app.updates.with([&](auto& offers) { offers.erase(id); })) return unavailable();
    return nlohmann::ordered_json(nullptr);
  } catch (...) {
    return unavailable();
  }
}

}  // namespace sunset_updater
