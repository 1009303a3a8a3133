// The engine side program `talvenquirrel-engine`: the managed record of the
// running engine, the copy of its output to the shell's standard error, and
// the engine stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/app.hpp"
#include "engine_stop.hpp"
#include "platform/process_identity.hpp"
#include "shell_log.hpp"

namespace shell {

// The engine as the side-programs plugin hands it over.
class SidecarProcess {
 public:
  virtual ~SidecarProcess() = default;
  // Forcibly ends the process and releases the plugin's hold on it (its
  // standard-input pipe, its exit status). Failures are ignored.
  virtual void kill() = 0;
};

// The managed record of the running engine; one per application, created by
// the engine start and kept until the process ends.
struct SidecarChild {
  SidecarChild(std::unique_ptr<SidecarProcess> process, platform::ProcessIdentity engine_identity)
      : child(std::move(process)), identity(std::move(engine_identity)), pid(identity.pid) {}

  // Serialises the normal-mode stops. Guards `child`.
  std::mutex mutex;
  // Present from the start; the first normal-mode stop takes it out, and the
  // slot stays empty after that.
  std::unique_ptr<SidecarProcess> child;
  // The engine's identity, taken right after the start; its handle stays open
  // for the life of the record.
  const platform::ProcessIdentity identity;
  // The engine's process id; read without the lock.
  const std::uint32_t pid;
};

// Stops the engine. During a session end: the session-end tree kill, without
// taking the lock, the child left in its slot. Otherwise, under the lock and
// only while the child is held: the normal-mode tree kill, then the child is
// taken out and killed. Reports nothing.
void kill_sidecar(SidecarChild& state);
void kill_sidecar(SidecarChild& state, const StopEnvironment& env);

// One event of the engine's life as the side-programs plugin delivers it.
struct SidecarEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string data;  // the bytes of an output event, the text of an error event
  std::optional<int> code;    // Terminated: the exit code, if it exited
  std::optional<int> signal;  // Terminated: the signal that ended it, if any
};

// Waits for the next event; nullopt once the channel has closed.
using SidecarEventSource = std::function<std::optional<SidecarEvent>()>;

// Copies the engine's output to the log until it terminates or the channel
// closes: "[sidecar stdout] " / "[sidecar stderr] " + the bytes decoded as
// UTF-8 (invalid sequences replaced), error events dropped, and one
// "[sidecar] terminated with code=<n|none> signal=<n|none>" line at the end.
void pump_sidecar_events(const SidecarEventSource& next, const LineSink& log);

std::string render_termination(std::optional<int> code, std::optional<int> signal);

// ---- Engine start

// A started side program as the side-programs plugin hands it over.
struct SpawnedSidecar {
  std::uint32_t pid = 0;
  std::unique_ptr<SidecarProcess> child;
  SidecarEventSource events;  // blocks until the next event
};

// What the engine start needs of the side-programs plugin.
class SidecarLauncher {
 public:
  virtual ~SidecarLauncher() = default;
  // The side program's path beside the running executable. Fails only when
  // the executable or its folder cannot be determined; whether the file exists
  // is not checked here.
  virtual platform::Result<std::filesystem::path> resolve(std::string_view name) = 0;
  // Starts it with its standard input, output and error piped to the shell.
  virtual platform::Result<SpawnedSidecar> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) = 0;
};

inline constexpr std::string_view kEngineName = "talvenquirrel-engine";
// The engine serves the windows on this port; the arguments are fixed.
inline const std::vector<std::string> kEngineArguments = {"--serve", "--port", "38420"};

// What the engine start uses besides the launcher; tests replace them.
struct EngineStartEnvironment {
  std::function<platform::Result<platform::ProcessIdentity>(std::uint32_t pid)> open_identity;
  // Runs the output copy off the UI thread for the engine's whole life.
  std::function<void(const appshell::AppHandle& app, std::function<void()> work)> run_in_background;
  LineSink log;

  static EngineStartEnvironment real();
};

// Starts the engine, retains its identity, puts a SidecarChild under
// management and starts copying its output. Errors are fatal start-up errors:
// "failed to find talvenquirrel-engine sidecar", "failed to spawn
// talvenquirrel-engine sidecar" and "failed to retain sidecar process
// identity", each followed by ": " and the cause. An engine whose identity
// cannot be retained is stopped again before the error is returned, so that
// no engine outlives the failed start.
platform::Status start_engine(const appshell::AppHandle& app, SidecarLauncher& launcher,
                              const EngineStartEnvironment& env = EngineStartEnvironment::real());

}  // namespace shell
