#include "run.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dispatcher.hpp"
#include "platform/current_process.hpp"
#include "platform/session_end.hpp"
#include "platform/thread.hpp"
#include "plugins.hpp"
#include "session.hpp"
#include "shell_log.hpp"
#include "sidecar.hpp"
#include "startup.hpp"
#include "sunset_updater/sunset_updater.hpp"

namespace shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// A fatal start-up error: the message, ": " and the cause where there is one,
// then exit code 101. The session-end observer (if any) is removed first.
[[noreturn]] void fatal(std::unique_ptr<platform::SessionEndObserver>& observer, const std::string& message,
                        const std::string& cause = {}) {
  observer.reset();
  write_stderr_line(cause.empty() ? message : message + ": " + cause);
  std::_Exit(101);
}

// The updater's commands share one managed record (the two maps with what
// they need): created empty here, with the engine stop and the blocking pool
// of this application.
std::shared_ptr<sunset_updater::UpdaterContext> make_updater_state(const appshell::AppHandle& app,
                                                                   const RunAdditions& additions) {
  // The updater plugin checked the manifest's configuration when the
  // application was built.
  appshell::updater::Config config = appshell::plugins::updater::config(app).value_or(appshell::updater::Config{});
  sunset_updater::Services services;
  services.blocking = [app](std::function<void()> job) { (void)app.runtime().spawn_blocking(std::move(job)); };
  services.kill_sidecar = [app]() -> platform::Status {
    auto state = app.state<SidecarChild>();
    if (!state) return state.error();
    kill_sidecar(**state);
    return {};
  };
  auto settings = sunset_updater::default_settings(std::move(config), app.package_info().version);
  if (additions.updater_settings) additions.updater_settings(settings);
  return std::make_shared<sunset_updater::UpdaterContext>(std::move(settings), std::move(services));
}

}  // namespace

void run(const ContextFactory& build_app_context, const RunAdditions& additions) {
  auto door = std::make_shared<ExitDoor>();
  std::unique_ptr<platform::SessionEndObserver> observer;
  {
    auto installed = platform::SessionEndObserver::install(session_ending, [door] { door->request(); });
    if (!installed) fatal(observer, "failed to install session-end observer", installed.error().message);
    observer = std::move(installed).value();
  }

  auto builder = appshell::Builder::new_default();
  StartupServices services = register_plugins(builder);
  if (additions.plugins) additions.plugins(builder);
  builder.invoke_handler(make_invoke_handler());
  builder.setup([services](appshell::App& app) { return setup_app(app, services); });

  std::optional<appshell::Context> context;
  bool context_failed = false;
  auto thread = platform::run_thread_with_stack("appshell-ctx", kContextStack, [&] {
    try {
      auto built = build_app_context();
      if (built) {
        context = std::move(built).value();
      } else {
        context_failed = true;
      }
    } catch (...) {
      context_failed = true;
    }
  });
  if (!thread) fatal(observer, "unable to create thread with 8MiB stack", thread.error().message);
  if (context_failed || !context) fatal(observer, "the generated Appshell `Context` panicked during creation");

  auto app = builder.build(std::move(*context));
  if (!app) fatal(observer, "error while building appshell application", app.error().message);

  appshell::AppHandle handle = app->handle();
  handle.manage(make_updater_state(handle, additions));
  door->open(handle);
  // `observer` stays installed: run() never returns, so it lives until the process ends.
  app->run([](appshell::AppHandle& h, appshell::RunEvent& e) { on_run_event(h, e); });
}

}  // namespace shell
