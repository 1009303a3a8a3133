// The shell's command handler: the fifteen commands the windows call by name.
//
//   command                               arguments (decoded in this order)           runs
//   set_hud_window_region                 window; show, hide, restricted,             inline
//                                         x, y, width, height, cornerRadius
//   hide_and_clear_hud_window_region      window                                      inline
//   set_hud_window_borderless_visibility  window; show, hide                          inline
//   set_hud_window_focusable              window; focusable                           inline
//   set_hud_bounds                        window; x, y, width, height                 inline
//   set_current_window_logical_position   window; x, y                                inline
//   redraw_current_window                 window                                      inline
//   hide_recording_control_window         app                                         inline
//   kill_sidecar_for_update               state (SidecarChild)                        inline
//   sunset_update_close                   app, window; id                             inline
//   sunset_update_check                   app, window; manual, channel?               task
//   sunset_update_candidate               app, window; manual, version, channel?      task
//   sunset_update_accept_terms            app, window; id, termsSha256                task
//   sunset_update_download                app, window; id, onEvent                    task
//   sunset_update_install                 app, window; id                             task
//
// Inline commands run to their end on the UI thread inside the handler; task
// commands run on the runtime's task pool, where they also decode their
// arguments. The first argument that cannot be decoded answers the call with
// the framework's argument error and nothing of the command runs.
//
// The window commands act on the calling window (hide_recording_control_window
// on "recording-control"), in logical pixels of that window. The update
// commands answer only "main" and "popup-update", and every failure of theirs
// is "update_unavailable"; kill_sidecar_for_update answers the same two
// windows only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "appshell/app.hpp"
#include "hud_focus.hpp"
#include "platform/hud_window.hpp"
#include "shell_log.hpp"
#include "sunset_updater/sunset_updater.hpp"

namespace shell {

enum class CommandThread { Inline, Task };

// The command of that exact (case-sensitive) name, if it is one of ours.
std::optional<CommandThread> find_command(std::string_view name);

// The update commands' optional `channel` argument: absent or null is the
// maintenance channel, else "maintenance" or "opensource"; anything else
// yields the decoder's reason for the argument error.
std::variant<sunset_updater::UpdateChannel, std::string> channel_argument(const appshell::Json& args);

// What the commands need besides the call.
struct DispatcherServices {
  // The native window operations behind a window's native handle.
  using WindowOps = std::function<platform::Result<std::shared_ptr<platform::NativeWindowOps>>(
      const appshell::WebviewWindow& window)>;
  WindowOps window_ops;
  // The desktop's foreground calls; made on first use (on the UI thread).
  std::function<std::unique_ptr<platform::Desktop>()> make_desktop;
  LineSink log;
  // Starts a task command; false when it could not be started. Unset: a
  // long-running task of the application's runtime.
  std::function<bool(const appshell::AppHandle& app, std::function<void()> task)> spawn;

  // X11 windows and desktop, standard error.
  static DispatcherServices real();
};

class CommandDispatcher {
 public:
  explicit CommandDispatcher(DispatcherServices services);

  // True when the name is one of the fifteen (the call is then answered, now
  // or from a task); false leaves the call to the framework.
  bool invoke_handler(appshell::Invoke& call);

 private:
  void run_inline(appshell::Invoke& call);
  void run_task(appshell::Invoke& call);
  platform::Desktop& desktop();

  DispatcherServices services_;
  std::unique_ptr<platform::Desktop> desktop_;  // UI thread only
  PreviousForegroundWindow previous_foreground_;
};

// The handler to register on the application builder.
appshell::InvokeHandler make_invoke_handler(DispatcherServices services = DispatcherServices::real());

}  // namespace shell
