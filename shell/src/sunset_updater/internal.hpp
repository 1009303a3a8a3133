// The update commands' building blocks, shared by their sources and tests.
#pragma once

#include <functional>
#include <future>
#include <optional>

#include "sunset_updater/sunset_updater.hpp"

namespace sunset_updater {

// --- common frame ---------------------------------------------------------

bool window_allowed(std::string_view window_label);
platform::Error update_unavailable();

// Runs `job` on the blocking pool and waits for it. nullopt when the pool
// refuses or drops the job, or the job throws.
template <typename F>
auto run_blocking(const BlockingPool& pool, F job) -> std::optional<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  if (!pool) return std::nullopt;
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  try {
    // The pool holds the only reference: a dropped job breaks the promise.
    pool([p = std::move(promise), job = std::move(job)]() mutable {
      try {
        p->set_value(job());
      } catch (...) {
        p->set_exception(std::current_exception());
      }
    });
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

// --- gate -----------------------------------------------------------------

// GET <engine api><path> on a client of its own: 2 s for the whole request,
// no redirects, no proxy. The reply's JSON value, or nullopt for a failed
// connection, the time-out, a status of 400 or above, or a body that is not
// exactly one strict JSON value.
std::optional<nlohmann::json> engine_get(const Settings& settings, std::string_view path);

bool sunset_policy_allows_updates(std::chrono::system_clock::time_point now, std::string_view policy);

bool update_opted_out(const Settings& settings, Clock& clock);

// The blocking gate: true when update work may go on.
bool update_gate(UpdaterContext& app, bool manual);

// Refuses "opensource" at once; otherwise runs update_gate on the blocking
// pool and waits for it.
bool run_update_gate(UpdaterContext& app, bool manual, UpdateChannel channel);

// --- validation and registry ----------------------------------------------

bool download_url_allowed(std::string_view release_host, UpdateChannel channel, std::string_view url);

bool validate_update(UpdateChannel channel, std::string_view version, std::string_view running_version);

void configure_update_client(appshell::updater::ClientSettings& client);

CommandResult register_update(UpdaterContext& app, appshell::updater::Release release, UpdateChannel channel);

std::optional<appshell::updater::Release> cached_candidate(std::map<UpdateChannel, CachedCheck>& slots,
                                                           UpdateChannel channel, std::string_view version,
                                                           std::chrono::steady_clock::time_point now);

inline constexpr auto kCacheLifetime = std::chrono::seconds(1800);
inline constexpr auto kFeedTimeout = std::chrono::seconds(20);
inline constexpr auto kDownloadTimeout = std::chrono::seconds(1800);

// --- download and install -------------------------------------------------

bool ensure_terms_accepted(const PendingUpdate& entry);

// The blocking install job: shutdown request, health polling (at most 5 s),
// the engine stop, then the installer. False for every failure.
bool shutdown_engine_and_install(UpdaterContext& app, const appshell::updater::Release& release,
                                 std::vector<std::uint8_t> bytes);

inline constexpr auto kEngineRequestTimeout = std::chrono::milliseconds(500);
inline constexpr auto kEngineStopWait = std::chrono::seconds(5);
inline constexpr auto kHealthPollPause = std::chrono::milliseconds(200);

}  // namespace sunset_updater
