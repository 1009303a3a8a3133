// The spine of the desktop shell: `run` puts the application together and
// hands the main thread to the event loop; `on_run_event` stops the engine
// when the application exits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "appshell/app.hpp"
#include "engine_stop.hpp"

namespace sunset_updater {
struct Settings;
}

namespace shell {

// Installs the session-end observer, composes the application (plugins in
// their fixed order, the updater's state, the command handler, the start-up
// closure), builds the application context on a thread of its own with an
// 8 MiB stack, builds the application and runs it. Never returns: the
// process ends with the code of the exit that was requested (0), or with 101
// after a fatal start-up error written to standard error.
// `build_context` produces the application context from the manifest (the
// generated build_app_context).
using ContextFactory = std::function<appshell::Result<appshell::Context>()>;

// What a test build of the shell adds; the shipped program adds nothing.
struct RunAdditions {
  // Changes the update commands' settings before they are managed.
  std::function<void(sunset_updater::Settings&)> updater_settings;
  // Registers further plugins after the shell's own.
  std::function<void(appshell::Builder&)> plugins;
};

[[noreturn]] void run(const ContextFactory& build_context, const RunAdditions& additions = {});

// The run-event handler: on Exit, stops the engine if one is managed, then,
// while the session is ending, ends the process at once with code 0 (before
// the framework's own clean-up).
void on_run_event(appshell::AppHandle& app, appshell::RunEvent& event);

// The same with its surroundings given (tests).
struct ExitEnvironment {
  StopEnvironment stop;
  const std::atomic<bool>* session_ending = nullptr;
  std::function<void(int code)> exit_now;

  static ExitEnvironment real();
};
void on_run_event(appshell::AppHandle& app, appshell::RunEvent& event, const ExitEnvironment& env);

// Where exit requests made before the application exists wait for it: the
// session may end while the shell is still starting.
class ExitDoor {
 public:
  // Asks the application to exit with code 0, now or as soon as it exists.
  void request();
  // The application exists: a waiting request is made now.
  void open(const appshell::AppHandle& app);

 private:
  std::mutex mutex_;
  std::optional<appshell::AppHandle> app_;
  bool pending_ = false;
};

}  // namespace shell
