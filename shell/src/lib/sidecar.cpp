#include "sidecar.hpp"

#include "utf8_lossy.hpp"

namespace shell {

void kill_sidecar(SidecarChild& state) { kill_sidecar(state, StopEnvironment::real()); }

void kill_sidecar(SidecarChild& state, const StopEnvironment& env) {
  if (env.session_ending()) {
    kill_sidecar_tree(state.pid, state.identity.created, env);
    return;
  }
  std::lock_guard lock(state.mutex);
  if (!state.child) return;
  kill_sidecar_tree(state.pid, state.identity.created, env);
  std::unique_ptr<SidecarProcess> child = std::move(state.child);
  child->kill();
}

namespace {

// A piece may arrive with its line ending; the log line gets exactly one.
std::string_view without_line_ending(std::string_view piece) {
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

}  // namespace

std::string render_termination(std::optional<int> code, std::optional<int> signal) {
  auto show = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("none"); };
  return "code=" + show(code) + " signal=" + show(signal);
}

void pump_sidecar_events(const SidecarEventSource& next, const LineSink& log) {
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
