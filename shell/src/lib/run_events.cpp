// The exit side of the run: the run-event handler and the door through which
// exit requests reach the application.
#include <cstdlib>

#include "run.hpp"
#include "session.hpp"
#include "sidecar.hpp"

namespace shell {

void ExitDoor::request() {
  std::lock_guard lock(mutex_);
  if (app_) {
    app_->exit(0);
  } else {
    pending_ = true;
  }
}

void ExitDoor::open(const appshell::AppHandle& app) {
  std::lock_guard lock(mutex_);
  app_ = app;
  if (pending_) app_->exit(0);
}

ExitEnvironment ExitEnvironment::real() {
  return ExitEnvironment{StopEnvironment::real(), &shell::session_ending, [](int code) { std::_Exit(code); }};
}

void on_run_event(appshell::AppHandle& app, appshell::RunEvent& event) {
  on_run_event(app, event, ExitEnvironment::real());
}

void on_run_event(appshell::AppHandle& app, appshell::RunEvent& event, const ExitEnvironment& env) {
  if (event.kind != appshell::RunEvent::Kind::Exit) return;
  if (auto engine = app.try_state<SidecarChild>()) kill_sidecar(*engine, env.stop);
  if (env.session_ending->load()) env.exit_now(0);
}

}  // namespace shell
