// The engine side program `talvenquirrel-engine`: the managed record of the
// running engine, the copy of its output to the shell's standard error, and
// the engine stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

}  // namespace shell
