/*
 * Routes a named call from a window to the function that does the work and turns the outcome into
 * a resolve or reject. The name is looked up in one table, which also decides the thread: inline
 * commands run before the handler returns, the others move the call into a task. Both paths decode
 * arguments first and stop at the first bad one, which has then already answered the call. HUD
 * commands reach the native window through a short-lived adapter, while the desktop and the
 * remembered foreground window live in the dispatcher and carry over between calls.
 */
#include "dispatcher.hpp"

#include <array>
#include <string>
#include <utility>

#include "hud_region.hpp"
#include "platform/x11_hud_window.hpp"
#include "sidecar.hpp"

namespace shell {

namespace {

using appshell::Invoke;
using appshell::Json;

// A new command needs a row here, a larger array size and a branch in run_inline or
// run_update_task, matching its thread. A size larger than the number of rows would leave entries
// with an empty name, which find_command would then match.
constexpr std::array<std::pair<std::string_view, CommandThread>, 15> kCommands{{
    {"set_hud_window_region", CommandThread::Inline},
    {"hide_and_clear_hud_window_region", CommandThread::Inline},
    {"set_hud_window_borderless_visibility", CommandThread::Inline},
    {"set_hud_window_focusable", CommandThread::Inline},
    {"set_hud_bounds", CommandThread::Inline},
    {"set_current_window_logical_position", CommandThread::Inline},
    {"redraw_current_window", CommandThread::Inline},
    {"hide_recording_control_window", CommandThread::Inline},
    {"kill_sidecar_for_update", CommandThread::Inline},
    {"sunset_update_close", CommandThread::Inline},
    {"sunset_update_check", CommandThread::Task},
    {"sunset_update_candidate", CommandThread::Task},
    {"sunset_update_accept_terms", CommandThread::Task},
    {"sunset_update_download", CommandThread::Task},
    {"sunset_update_install", CommandThread::Task},
}};

// The windows that may stop the engine (the updater's windows).
bool may_stop_engine(std::string_view label) { return label == "main" || label == "popup-update"; }

// The calling window (or another one) as the HUD commands see it: the
// framework's native handle, turned into native operations once per call.
class CommandWindow final : public HudWindowAccess {
 public:
  CommandWindow(appshell::WebviewWindow window, const DispatcherServices::WindowOps& ops)
      : window_(std::move(window)), make_ops_(ops) {}

  platform::Result<platform::NativeWindowOps*> native_window() override {
    // Only success is kept: after a failure the next call tries again. The returned pointer is
    // borrowed and lives no longer than this CommandWindow.
    if (!ops_) {
      auto made = make_ops_(window_);
      if (!made) return made.error();
      ops_ = std::move(*made);
    }
    return ops_.get();
  }
  platform::Result<double> scale_factor() override { return window_.scale_factor(); }

 private:
  appshell::WebviewWindow window_;
  // A reference, so the services must outlive this object; it is built on the stack inside
  // run_inline and the dispatcher owns the services.
  const DispatcherServices::WindowOps& make_ops_;
  std::shared_ptr<platform::NativeWindowOps> ops_;
};

// Stores a decoded argument, or answers the call with the decoding error.
template <typename T, typename U>
bool take(Invoke& call, platform::Result<T> decoded, U& into) {
  // After false the call has its answer, so the caller must return without answering again.
  // Callers chain these with ||, which stops at the first failure and so keeps it to one
  // rejection.
  if (!decoded) {
    call.reject(decoded.error());
    return false;
  }
  // T and U may differ, which lets a decoded channel go into an optional that starts out empty.
  into = std::move(*decoded);
  return true;
}

void answer(Invoke& call, const platform::Status& status) {
  if (status) {
    call.resolve(nullptr);
  } else {
    call.reject(status.error());
  }
}

void answer_update(Invoke& call, const sunset_updater::CommandResult& result) {
  if (result) {
    // The result crosses over as text: written out by the updater's JSON type, then parsed as the
    // framework's Json.
    call.resolve(Json::parse(result->dump()));
  } else {
    // The updater's own error is dropped here; the page sees only the fixed unavailable value.
    call.reject(Json(sunset_updater::kUpdateUnavailable));
  }
}

platform::Result<sunset_updater::UpdateChannel> decode_channel(const Invoke& call) {
  auto decoded = channel_argument(call.args());
  // The decoder yields either a channel or a reason. The reason is wrapped as an argument error
  // naming "channel", so it reads like the errors of the other arguments.
  if (auto* reason = std::get_if<std::string>(&decoded)) return call.arg_error("channel", *reason);
  return std::get<sunset_updater::UpdateChannel>(decoded);
}

// The updater's shared state; null before the application has it.
std::shared_ptr<sunset_updater::UpdaterContext> updater_of(const Invoke& call) {
  return call.app().try_state<sunset_updater::UpdaterContext>();
}

// The five update commands that block: decoding is their first step.
void run_update_task(Invoke& call) {
  const std::string& name = call.command();
  const std::string label = call.window().label();
  // May be null. Each branch tests it only after decoding, so a malformed call gets its argument
  // error even when there is no updater.
  auto updater = updater_of(call);
  using sunset_updater::UpdateChannel;

  if (name == "sunset_update_check") {
    bool manual = false;
    UpdateChannel channel{};
    if (!take(call, call.arg_bool("manual"), manual) || !take(call, decode_channel(call), channel)) return;
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    return answer_update(call, sunset_updater::sunset_update_check(*updater, label, manual, channel));
  }
  if (name == "sunset_update_candidate") {
    bool manual = false;
    std::string version;
    UpdateChannel channel{};
    if (!take(call, call.arg_bool("manual"), manual) || !take(call, call.arg_string("version"), version) ||
        !take(call, decode_channel(call), channel)) {
      return;
    }
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    return answer_update(call, sunset_updater::sunset_update_candidate(*updater, label, manual, version, channel));
  }
  if (name == "sunset_update_accept_terms") {
    std::uint64_t id = 0;
    std::string terms;
    if (!take(call, call.arg_u64("id"), id) || !take(call, call.arg_string("termsSha256"), terms)) return;
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    return answer_update(call, sunset_updater::sunset_update_accept_terms(*updater, label, id, terms));
  }
  if (name == "sunset_update_download") {
    std::uint64_t id = 0;
    // Empty until take() fills it; the dereference in the lambda below is reached only after that
    // succeeded. The lambda holds its own copy of the channel, so it does not depend on this
    // local.
    std::optional<appshell::Channel> channel;
    if (!take(call, call.arg_u64("id"), id) || !take(call, call.arg_channel("onEvent"), channel)) return;
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    // Channel messages are queued for the page; sending never waits.
    const sunset_updater::EventChannel on_event = [channel = *channel](const nlohmann::json& message) {
      (void)channel.send(message);
    };
    return answer_update(call, sunset_updater::sunset_update_download(*updater, label, id, on_event));
  }
  if (name == "sunset_update_install") {
    std::uint64_t id = 0;
    if (!take(call, call.arg_u64("id"), id)) return;
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    return answer_update(call, sunset_updater::sunset_update_install(*updater, label, id));
  }
  // Reached only if the table marks a name as Task that has no branch above; the call still gets
  // an answer.
  call.reject(Json(sunset_updater::kUpdateUnavailable));
}

// Where no desktop is available (not an X11 display): no foreground to
// track or hand over.
class NoDesktop final : public platform::Desktop {
 public:
  // Zero stands for no window, and every action reports failure, so callers need no null check for
  // a missing desktop.
  platform::WindowId foreground_window() override { return 0; }
  bool is_window(platform::WindowId) override { return false; }
  bool is_window_visible(platform::WindowId) override { return false; }
  std::uint32_t window_thread_id(platform::WindowId) override { return 0; }
  std::uint32_t current_thread_id() override { return 0; }
  bool attach_thread_input(std::uint32_t, std::uint32_t, bool) override { return false; }
  bool set_foreground_window(platform::WindowId) override { return false; }
  bool set_active_window(platform::WindowId) override { return false; }
  bool set_focus(platform::WindowId) override { return false; }
};

}  // namespace

std::variant<sunset_updater::UpdateChannel, std::string> channel_argument(const Json& args) {
  const Json* value = nullptr;
  if (args.is_object()) {
    if (auto it = args.find("channel"); it != args.end()) value = &*it;
  }
  // A missing member leaves value null, which the decoder accepts as the maintenance channel. Past
  // this line value therefore points at a real member and may be dereferenced.
  if (auto channel = sunset_updater::channel_from_argument(value)) return *channel;
  const std::string expected = "expected `maintenance` or `opensource`";
  // For {"channel":"beta"} the reason is: unknown variant `beta`, expected `maintenance` or
  // `opensource`. Values that are not strings are described by their type instead.
  if (value->is_string()) return "unknown variant `" + value->get<std::string>() + "`, " + expected;
  return std::string("invalid type: ") + value->type_name() + ", " + expected;
}

std::optional<CommandThread> find_command(std::string_view name) {
  for (const auto& [command, thread] : kCommands) {
    if (command == name) return thread;
  }
  return std::nullopt;
}

DispatcherServices DispatcherServices::real() {
  DispatcherServices services;
  services.window_ops =
      [](const appshell::WebviewWindow& window) -> platform::Result<std::shared_ptr<platform::NativeWindowOps>> {
    auto native = window.native_handle();
    if (!native) return native.error();
    auto ops = platform::x11_window_ops(native->gtk_window);
    // The error is returned rather than a null pointer, because CommandWindow hands out whatever a
    // successful result holds without checking it.
    if (!ops) return platform::Error("window \"" + window.label() + "\" has no X11 window");
    return std::shared_ptr<platform::NativeWindowOps>(std::move(ops));
  };
  services.make_desktop = [] { return platform::x11_desktop(); };
  services.log = stderr_sink();
  return services;
}

CommandDispatcher::CommandDispatcher(DispatcherServices services) : services_(std::move(services)) {}

bool CommandDispatcher::invoke_handler(Invoke& call) {
  const auto thread = find_command(call.command());
  // Nothing has touched the call yet, so the framework can still handle it.
  if (!thread) return false;
  if (*thread == CommandThread::Inline) {
    run_inline(call);
    return true;
  }
  // From here the caller's Invoke is moved from, and only task may be used. Sharing it lets the
  // work be stored in a copyable std::function and keeps the call reachable below if the work
  // never starts.
  auto task = std::make_shared<Invoke>(std::move(call));
  auto work = [task] { run_update_task(*task); };
  const appshell::AppHandle app = task->app();
  // An update command may wait on the network for as long as a download
  // takes: it runs on a thread of its own, never holding a task worker.
  const bool spawned =
      services_.spawn ? services_.spawn(app, std::move(work)) : app.runtime().spawn_long_running(std::move(work));
  if (!spawned) task->reject(Json(sunset_updater::kUpdateUnavailable));  // ending, or too many at once
  // True even when the start failed: the call was taken over and rejected here, so the framework
  // must not answer it as well.
  return true;
}

platform::Desktop& CommandDispatcher::desktop() {
  if (!desktop_) {
    if (services_.make_desktop) desktop_ = services_.make_desktop();
    // Covers both an unset factory and one that returns null, so the dereference below always has
    // an object. The choice is kept: a desktop that could not be made is not tried again.
    if (!desktop_) desktop_ = std::make_unique<NoDesktop>();
  }
  return *desktop_;
}

void CommandDispatcher::run_inline(Invoke& call) {
  const std::string& name = call.command();
  const LineSink& log = services_.log;

  if (name == "set_hud_window_region") {
    CommandWindow window(call.window(), services_.window_ops);
    RegionRequest r;
    if (!take(call, call.arg_bool("show"), r.show) || !take(call, call.arg_bool("hide"), r.hide) ||
        !take(call, call.arg_bool("restricted"), r.restricted) || !take(call, call.arg_f64("x"), r.x) ||
        !take(call, call.arg_f64("y"), r.y) || !take(call, call.arg_f64("width"), r.width) ||
        !take(call, call.arg_f64("height"), r.height) ||
        !take(call, call.arg_f64("cornerRadius"), r.corner_radius)) {
      return;
    }
    // Runs only once all eight fields are decoded, so a half-filled request never reaches the
    // window.
    return answer(call, apply_hud_region(window, r, log));
  }
  if (name == "hide_and_clear_hud_window_region") {
    CommandWindow window(call.window(), services_.window_ops);
    return answer(call, hide_and_clear_hud_window_region(window, log));
  }
  if (name == "set_hud_window_borderless_visibility") {
    CommandWindow window(call.window(), services_.window_ops);
    bool show = false, hide = false;
    if (!take(call, call.arg_bool("show"), show) || !take(call, call.arg_bool("hide"), hide)) return;
    // Unlike its neighbours this command answers with data: the snapshot goes to the page as JSON,
    // again by way of text.
    auto snapshot = set_hud_window_borderless_visibility(window, show, hide, log);
    if (!snapshot) return call.reject(snapshot.error());
    return call.resolve(Json::parse(snapshot->to_json().dump()));
  }
  if (name == "set_hud_window_focusable") {
    CommandWindow window(call.window(), services_.window_ops);
    bool focusable = false;
    if (!take(call, call.arg_bool("focusable"), focusable)) return;
    // previous_foreground_ belongs to the dispatcher, so what one call stores there is available
    // to the next. It has no lock, because this branch runs inline on the UI thread.
    return answer(call, set_hud_window_focusable(window, desktop(), previous_foreground_, focusable, log));
  }
  if (name == "set_hud_bounds") {
    CommandWindow window(call.window(), services_.window_ops);
    double x = 0, y = 0, width = 0, height = 0;
    if (!take(call, call.arg_f64("x"), x) || !take(call, call.arg_f64("y"), y) ||
        !take(call, call.arg_f64("width"), width) || !take(call, call.arg_f64("height"), height)) {
      return;
    }
    return answer(call, set_hud_bounds(window, x, y, width, height));
  }
  if (name == "set_current_window_logical_position") {
    CommandWindow window(call.window(), services_.window_ops);
    double x = 0, y = 0;
    if (!take(call, call.arg_f64("x"), x) || !take(call, call.arg_f64("y"), y)) return;
    return answer(call, set_current_window_logical_position(window, x, y));
  }
  if (name == "redraw_current_window") {
    CommandWindow window(call.window(), services_.window_ops);
    return answer(call, redraw_current_window(window));
  }
  if (name == "hide_recording_control_window") {
    auto control = call.app().get_webview_window("recording-control");
    // Without a window of that label the function is still called, with null, and its status
    // becomes the answer.
    if (!control) return answer(call, hide_recording_control_window(nullptr, log));
    CommandWindow window(*control, services_.window_ops);
    return answer(call, hide_recording_control_window(&window, log));
  }
  if (name == "kill_sidecar_for_update") {
    const std::string& label = call.window().label();
    // Tested before the engine's state is looked up. The label must match exactly; a window called
    // "settings" gets a rejection ending in its own name.
    if (!may_stop_engine(label)) return call.reject(Json("kill_sidecar_for_update not allowed on window " + label));
    std::shared_ptr<SidecarChild> state;
    // The shared pointer keeps the engine's state alive until kill_sidecar has returned.
    if (!take(call, call.state<SidecarChild>("state"), state)) return;
    kill_sidecar(*state);  // returns once the engine's process tree is gone
    return call.resolve(nullptr);
  }
  if (name == "sunset_update_close") {
    std::uint64_t id = 0;
    // Same order as in the update tasks: the id is decoded first, then the updater is looked for.
    if (!take(call, call.arg_u64("id"), id)) return;
    auto updater = updater_of(call);
    if (!updater) return call.reject(Json(sunset_updater::kUpdateUnavailable));
    return answer_update(call, sunset_updater::sunset_update_close(*updater, call.window().label(), id));
  }
  call.reject(Json("Command " + name + " not found"));  // the table and this list disagree
}

appshell::InvokeHandler make_invoke_handler(DispatcherServices services) {
  // Copies of the returned handler share this one dispatcher, and with it the desktop and the
  // remembered foreground window. It lives as long as the last copy.
  auto dispatcher = std::make_shared<CommandDispatcher>(std::move(services));
  return [dispatcher](Invoke& call) { return dispatcher->invoke_handler(call); };
}

}  // namespace shell
