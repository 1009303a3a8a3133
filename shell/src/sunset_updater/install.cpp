// Package download with progress events, and installation after the engine
// has been stopped.
#include "sunset_updater/internal.hpp"

namespace sunset_updater {

namespace au = appshell::updater;

namespace {

CommandResult unavailable() { return update_unavailable(); }

// Exceptions from the channel end here. The "Finished" message is sent inside app.updates.with,
// where an escaping exception would break the registry for good.
void send(const EventChannel& channel, const nlohmann::json& message) noexcept {
  try {
    if (channel) channel(message);
  } catch (...) {
    // The outcome of a send is ignored.
  }
}

au::http::Request engine_request(const Settings& settings, const char* method, const char* path) {
  au::http::Request req;
  req.method = method;
  req.url = settings.engine_api + path;
  req.settings.timeout = kEngineRequestTimeout;
  req.settings.follow_redirects = false;
  req.settings.protocols = "http";
  req.settings.bypass_proxy = true;
  req.settings.user_agent.clear();
  req.max_body = 1ull << 20;
  return req;
}

}  // namespace

bool ensure_terms_accepted(const PendingUpdate& entry) {
  return entry.channel != UpdateChannel::opensource || entry.terms_accepted;
}

CommandResult sunset_update_download(UpdaterContext& app, std::string_view window_label, std::uint64_t id,
                                     const EventChannel& on_event) noexcept {
  try {
    if (!window_allowed(window_label)) return unavailable();
    // The release is copied out under the lock, so that the long download runs with the registry
    // unlocked and other commands can use it meanwhile.
    struct Offer {
      au::Release release;
      UpdateChannel channel;
    };
    auto looked_up = app.updates.with([&](auto& offers) -> std::optional<Offer> {
      auto it = offers.find(id);
      if (it == offers.end() || !ensure_terms_accepted(it->second)) return std::nullopt;
      return Offer{it->second.update, it->second.channel};
    });
    if (!looked_up || !*looked_up) return unavailable();
    Offer offer = std::move(**looked_up);

    // Passing true for manual leaves the opt-out aside, which concerns scheduled checks only.
    if (!run_update_gate(app, true, offer.channel)) return unavailable();
    if (!download_url_allowed(app.settings.release_host, offer.channel, offer.release.download_url)) {
      return unavailable();
    }
    // This changes the local copy; the release in the registry keeps its own timeout.
    offer.release.timeout = kDownloadTimeout;

    bool started = false;
    auto bytes = au::download(offer.release, [&](std::size_t chunk, std::optional<std::uint64_t> content_length) {
      // "Started" waits for the first chunk, when content_length is at hand. A download that
      // delivers no chunk sends neither "Started" nor "Progress".
      if (!started) {
        started = true;
        nlohmann::json length = content_length ? nlohmann::json(*content_length) : nlohmann::json(nullptr);
        send(on_event, {{"event", "Started"}, {"data", {{"contentLength", length}}}});
      }
      send(on_event, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    });
    if (!bytes) return unavailable();

    if (!run_update_gate(app, true, offer.channel)) return unavailable();
    auto stored = app.updates.with([&](auto& offers) {
      // The offer is looked up again because it may have been closed or taken during the download.
      // In that case the bytes are dropped and the command fails.
      auto it = offers.find(id);
      if (it == offers.end() || !ensure_terms_accepted(it->second)) return false;
      it->second.downloaded = std::move(*bytes);
      send(on_event, {{"event", "Finished"}});
      return true;
    });
    if (!stored || !*stored) return unavailable();
    return nlohmann::ordered_json(nullptr);
  } catch (...) {
    return unavailable();
  }
}

bool shutdown_engine_and_install(UpdaterContext& app, const au::Release& release, std::vector<std::uint8_t> bytes) {
  const Settings& s = app.settings;
  Clock& clock = *app.services.clock;

  (void)au::http::perform(engine_request(s, "POST", "shutdown"));
  // The reply to the shutdown request is ignored; the health polling below tells whether the
  // engine has stopped. The deadline uses the monotonic clock, so a change of the system time does
  // not move it.
  const auto deadline = clock.monotonic() + kEngineStopWait;
  while (clock.monotonic() < deadline) {
    auto health = au::http::perform(engine_request(s, "GET", "health"));
    if (!health || health->status >= 400) break;  // the engine is gone
    clock.sleep_for(kHealthPollPause);
  }

  // Always, whether the engine went away or not: its whole tree goes.
  if (!app.services.kill_sidecar) return false;
  // Without a confirmed stop the installer must not run, since the engine could still be working.
  if (auto stopped = app.services.kill_sidecar(); !stopped) return false;

  const bool installed = au::install(release, bytes).ok();
  // Swapping with an empty vector releases the package's memory at once, whereas clear() would
  // keep the capacity.
  std::vector<std::uint8_t>().swap(bytes);
  return installed;
}

CommandResult sunset_update_install(UpdaterContext& app, std::string_view window_label, std::uint64_t id) noexcept {
  try {
    if (!window_allowed(window_label)) return unavailable();
    // This first look leaves the offer in place, so a closed gate does not use it up and the
    // install can be tried again.
    auto channel = app.updates.with([&](auto& offers) -> std::optional<UpdateChannel> {
      auto it = offers.find(id);
      if (it == offers.end() || !ensure_terms_accepted(it->second)) return std::nullopt;
      return it->second.channel;
    });
    if (!channel || !*channel) return unavailable();
    if (!run_update_gate(app, true, **channel)) return unavailable();

    // extract finds and removes the entry under a single lock. Of two installs running for the
    // same id only one gets it, and the other finds an empty node and fails.
    auto taken = app.updates.with([&](auto& offers) -> std::shared_ptr<PendingUpdate> {
      auto node = offers.extract(id);
      if (node.empty()) return nullptr;
      return std::make_shared<PendingUpdate>(std::move(node.mapped()));
    });
    if (!taken || !*taken) return unavailable();
    std::shared_ptr<PendingUpdate> entry = std::move(*taken);  // the offer is consumed from here on
    if (!ensure_terms_accepted(*entry) || !entry->downloaded) return unavailable();

    // BlockingPool takes a std::function, which may copy its callable. Holding the entry by
    // shared_ptr makes such copies share one package instead of duplicating its bytes.
    auto installed = run_blocking(app.services.blocking, [&app, entry] {
      return shutdown_engine_and_install(app, entry->update, std::move(*entry->downloaded));
    });
    if (!installed || !*installed) return unavailable();
    return nlohmann::ordered_json(nullptr);
  } catch (...) {
    return unavailable();
  }
}

CommandResult sunset_update_accept_terms(UpdaterContext& app, std::string_view window_label, std::uint64_t /*id*/,
                                         std::string_view /*terms_sha256*/) noexcept {
  if (!window_allowed(window_label)) return unavailable();
  bool expected = false;
  // Only the call that turns the flag from false to true goes on. A second one arriving meanwhile
  // is refused at once and does not wait.
  if (!app.accept_terms_in_progress.compare_exchange_strong(expected, true)) return unavailable();
  // Clears the flag on every way out after this point. It is created only once the exchange has
  // succeeded, so a refused call cannot clear the flag of the one still running.
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag.store(false, std::memory_order_release); }
  } clear{app.accept_terms_in_progress};
  try {
    (void)run_update_gate(app, true, UpdateChannel::opensource);
  } catch (...) {
  }
  return unavailable();
}

}  // namespace sunset_updater
