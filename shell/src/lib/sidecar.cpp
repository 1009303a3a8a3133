/*
 * Starts the engine process, copies its output to the log and stops it. start_engine resolves and
 * spawns the program, takes its identity, puts the record under management and hands the event
 * source to a background job running pump_sidecar_events. kill_sidecar later works from that
 * record, whose mutex guards the child slot. The slot is emptied by the first normal stop, so
 * repeated stops do nothing.
 */
#include "sidecar.hpp"

#include "utf8_lossy.hpp"

#include <utility>

namespace shell {

void kill_sidecar(SidecarChild& state) { kill_sidecar(state, StopEnvironment::real()); }

void kill_sidecar(SidecarChild& state, const StopEnvironment& env) {
  // Checked before the lock is touched, so a session end never waits for a normal stop that is
  // still holding it.
  if (env.session_ending()) {
    kill_sidecar_tree(state.pid, state.identity.created, env);
    return;
  }
  std::lock_guard lock(state.mutex);
  if (!state.child) return;
  // The tree kill runs while the child is still held; only then is the child taken out and its
  // pipe and exit status released.
  kill_sidecar_tree(state.pid, state.identity.created, env);
  std::unique_ptr<SidecarProcess> child = std::move(state.child);
  child->kill();
}

namespace {

// A piece may arrive with its line ending; the log line gets exactly one.
std::string_view without_line_ending(std::string_view piece) {
  // The newline goes first so that a carriage return before it becomes the last byte: "ok\r\n"
  // gives "ok", while "ok\n\n" keeps one newline.
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

}  // namespace

// An exit with code 0 and no signal gives "code=0 signal=none".
std::string render_termination(std::optional<int> code, std::optional<int> signal) {
  auto show = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("none"); };
  return "code=" + show(code) + " signal=" + show(signal);
}

void pump_sidecar_events(const SidecarEventSource& next, const LineSink& log) {
  // A channel that closes without a Terminated event ends the loop with no closing line.
  while (auto event = next()) {
    switch (event->kind) {
      case SidecarEvent::Kind::Stdout:
        log("[sidecar stdout] " + utf8_lossy(without_line_ending(event->data)));
        break;
      case SidecarEvent::Kind::Stderr:
        log("[sidecar stderr] " + utf8_lossy(without_line_ending(event->data)));
        break;
      case SidecarEvent::Kind::Error:
        break;
      case SidecarEvent::Kind::Terminated:
        log("[sidecar] terminated with " + render_termination(event->code, event->signal));
        return;
    }
  }
}

}  // namespace shell

namespace shell {

EngineStartEnvironment EngineStartEnvironment::real() {
  return EngineStartEnvironment{
      [](std::uint32_t pid) { return platform::open_process_identity(pid); },
      [](const appshell::AppHandle& app, std::function<void()> work) {
        // A job of the blocking pool: it waits on the engine's pipes for as
        // long as the engine lives, which a task worker must not.
        (void)app.runtime().spawn_blocking(std::move(work));
      },
      stderr_sink(),
  };
}

platform::Status start_engine(const appshell::AppHandle& app, SidecarLauncher& launcher,
                              const EngineStartEnvironment& env) {
  // Puts the step in front of the cause's message and keeps the cause's code.
  auto fatal = [](std::string message, const platform::Error& cause) {
    return platform::Error(std::move(message) + ": " + cause.message, cause.code);
  };
  auto program = launcher.resolve(kEngineName);
  if (!program) return fatal("failed to find talvenquirrel-engine sidecar", program.error());
  auto spawned = launcher.spawn(*program, kEngineArguments);
  if (!spawned) return fatal("failed to spawn talvenquirrel-engine sidecar", spawned.error());
  auto identity = env.open_identity(spawned->pid);
  if (!identity) {
    spawned->child->kill();
    return fatal("failed to retain sidecar process identity", identity.error());
  }
  // From here the record owns the child, so a stop can find the engine before its output is being
  // copied.
  app.manage(std::make_shared<SidecarChild>(std::move(spawned->child), std::move(identity).value()));
  env.run_in_background(app, [events = std::move(spawned->events), log = env.log] {
    pump_sidecar_events(events, log);
  });
  return {};
}

}  // namespace shell
