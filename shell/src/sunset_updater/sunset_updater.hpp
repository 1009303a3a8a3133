// The shell's update commands.
//
//   sunset_update_check      (manual, channel?)      -> UpdateInfo | null    task
//   sunset_update_candidate  (manual, version, channel?) -> UpdateInfo       task
//   sunset_update_close      (id)                    -> null                 inline
//   sunset_update_download   (id, onEvent)           -> null                 task
//   sunset_update_install    (id)                    -> null                 task
//   sunset_update_accept_terms (id, termsSha256)     -> never succeeds       task
//
// Every failure of every command is the one error text "update_unavailable";
// its cause is dropped and not logged. The command dispatcher decodes the
// arguments (see channel_from_argument for `channel`), passes the calling
// window's label and answers the call with the result.
//
// Threads: the "task" commands block (gate, feed, download, install job) and
// must run on the asynchronous runtime, never on the UI thread, each on a
// thread of its own (a download may take half an hour); the gate's
// engine requests and the install job run as jobs on the blocking pool given
// in Services. sunset_update_close only takes one lock and may run inline.
// The `onEvent` channel of a download must only enqueue (never wait for the
// UI thread): "Finished" is sent while the offer registry is locked, and
// sunset_update_close takes that lock on the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "appshell/plugins/updater.hpp"
#include "platform/result.hpp"
#include "sunset_updater/guarded.hpp"

namespace sunset_updater {

inline constexpr std::string_view kUpdateUnavailable = "update_unavailable";

enum class UpdateChannel { maintenance, opensource };

std::string_view to_string(UpdateChannel channel);

// The optional `channel` argument: absent (nullptr) or JSON null means
// maintenance; the strings "maintenance" and "opensource" select a channel;
// anything else is nullopt (the dispatcher's argument error).
std::optional<UpdateChannel> channel_from_argument(const nlohmann::json* value);

// A command's answer: a JSON value (null or an UpdateInfo object, members in
// their fixed order) or the error "update_unavailable".
using CommandResult = platform::Result<nlohmann::ordered_json>;

// Sends one JSON value to the page (the framework's IPC channel). Must only
// enqueue; its outcome is ignored.
using EventChannel = std::function<void(const nlohmann::json& message)>;

// Runs a job on the runtime's blocking pool. A pool that drops a job without
// running it makes the waiting command answer "update_unavailable".
using BlockingPool = std::function<void(std::function<void()> job)>;

// The shell's engine stop (kill_sidecar on the managed SidecarChild state):
// returns once the engine's process tree is gone; an error when the state is
// not under management.
using EngineStop = std::function<platform::Status()>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now_utc() { return std::chrono::system_clock::now(); }
  virtual std::chrono::steady_clock::time_point monotonic() { return std::chrono::steady_clock::now(); }
  virtual void sleep_for(std::chrono::milliseconds d);
};

// Fixed values of the build and the application configuration.
struct Settings {
  std::string running_version;          // the manifest's version
  appshell::updater::Config plugin;     // the manifest's updater section (pubkey)
  std::string release_host;             // host of the feed and of every package
  std::string feed_url;                 // "https://" + release_host + "/latest.json"
  std::string engine_api = "http://127.0.0.1:38420/api/";
  std::string sunset_policy;            // the built-in policy document
  std::string target = appshell::updater::default_target();
  // Where the data directory is (TALVENQUIRREL_DATA_DIR whenever it is set).
  std::function<std::optional<std::filesystem::path>()> data_dir;
  // Applied after the updater's own client set-up. Set in code by tests only
  // (trust anchors and address mapping for a loopback release server).
  appshell::updater::ClientHook extra_client_setup;
};

// The built-in release host, download page and sunset policy document.
std::string_view built_in_release_host();
std::string_view built_in_download_page();
std::string built_in_sunset_policy();

// Settings for the shipped application: built-in host, feed and policy, the
// engine on 127.0.0.1:38420, the data directory rule of the shell.
Settings default_settings(appshell::updater::Config plugin, std::string running_version);

struct Services {
  BlockingPool blocking;
  EngineStop kill_sidecar;
  std::shared_ptr<appshell::updater::Installer> installer;  // null: the plugin's Linux installer
  std::shared_ptr<Clock> clock = std::make_shared<Clock>();
};

// An offer (an entry of Updates).
struct PendingUpdate {
  appshell::updater::Release update;
  std::optional<std::vector<std::uint8_t>> downloaded;
  UpdateChannel channel = UpdateChannel::maintenance;
  bool terms_accepted = false;
};

// The remembered result of the last check of one channel.
struct CachedCheck {
  appshell::updater::Release update;
  std::chrono::steady_clock::time_point checked_at;
};

using Updates = Guarded<std::map<std::uint64_t, PendingUpdate>>;
using CheckedUpdate = Guarded<std::map<UpdateChannel, CachedCheck>>;

inline constexpr std::size_t kMaxOffers = 8;

// Everything the update commands share: the two maps, the id counter, the
// terms flag, the settings and the services. One per application.
struct UpdaterContext {
  UpdaterContext(Settings s, Services v) : settings(std::move(s)), services(std::move(v)) {}
  UpdaterContext(const UpdaterContext&) = delete;
  UpdaterContext& operator=(const UpdaterContext&) = delete;

  Settings settings;
  Services services;
  Updates updates;
  CheckedUpdate checked;
  std::atomic<std::uint64_t> next_update_id{1};
  std::atomic<bool> accept_terms_in_progress{false};
};

CommandResult sunset_update_check(UpdaterContext& app, std::string_view window_label, bool manual,
                                  UpdateChannel channel = UpdateChannel::maintenance) noexcept;

CommandResult sunset_update_candidate(UpdaterContext& app, std::string_view window_label, bool manual,
                                      std::string_view version,
                                      UpdateChannel channel = UpdateChannel::maintenance) noexcept;

CommandResult sunset_update_close(UpdaterContext& app, std::string_view window_label, std::uint64_t id) noexcept;

// Sends {"data":{"contentLength":n|null},"event":"Started"} before the first
// chunk's {"data":{"chunkLength":n},"event":"Progress"}, one Progress per
// chunk, and {"event":"Finished"} once the verified package is stored.
CommandResult sunset_update_download(UpdaterContext& app, std::string_view window_label, std::uint64_t id,
                                     const EventChannel& on_event) noexcept;

// On success the process ends inside this call (the installer exits with 0).
CommandResult sunset_update_install(UpdaterContext& app, std::string_view window_label, std::uint64_t id) noexcept;

CommandResult sunset_update_accept_terms(UpdaterContext& app, std::string_view window_label, std::uint64_t id,
                                         std::string_view terms_sha256) noexcept;

}  // namespace sunset_updater
