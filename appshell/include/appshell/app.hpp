// The application: builder, handle, windows, IPC calls, channels, run
// events and plugins.
//
// Threads. One UI thread (the thread that calls Builder::build and App::run)
// owns every window and runs the event loop, the start-up closure, the
// command handler, plugins' handle/on_run_event/on_webview_ready and every
// event and window-event handler. Calls marked "any thread" may be made from
// other threads too; a WebviewWindow operation called off the UI thread is
// carried to it and waited for, so never call one from a thread the UI thread
// is itself waiting on. Everything else is UI-thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/context.hpp"
#include "appshell/event.hpp"
#include "appshell/runtime.hpp"
#include "appshell/state.hpp"
#include "appshell/types.hpp"

namespace appshell {

namespace detail {
class AppInner;
class Backend;
}  // namespace detail

class AppHandle;
class Invoke;

// ---------------------------------------------------------------- windows

// Something that happened to a window. Handlers receive it by reference;
// a CloseRequested handler may call prevent_close(), which keeps the window
// (the default is to destroy it).
struct WindowEvent {
  enum class Kind { CloseRequested, Focused, Moved, Resized, ScaleFactorChanged, DragDrop, Destroyed };
  enum class DragKind { Enter, Over, Drop, Leave };

  Kind kind = Kind::Focused;
  bool focused = false;          // Focused
  PhysicalPosition position;     // Moved; DragDrop (relative to the window)
  PhysicalSize size;             // Resized
  double scale_factor = 1.0;     // ScaleFactorChanged
  DragKind drag = DragKind::Enter;
  std::vector<std::string> paths;  // DragDrop Enter and Drop

  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

// A window with its web view, addressed by label. A cheap copyable handle;
// operations on a window that no longer exists fail with
// `window "<label>" not found`.
class WebviewWindow {
 public:
  WebviewWindow(std::weak_ptr<detail::AppInner> app, std::string label);

  const std::string& label() const { return label_; }
  AppHandle app() const;  // any thread

  // Native access (UI thread only).
  Result<NativeWindow> native_handle() const;
  Status with_webview(const std::function<void(PlatformWebview)>& fn) const;

  // Any thread.
  Status show() const;
  Status hide() const;
  Status close() const;  // raises CloseRequested like the user closing it
  Status destroy() const;  // without CloseRequested
  Status minimize() const;
  Status unminimize() const;
  Status set_focus() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_minimized() const;

  Status set_size(Size size) const;
  Status set_position(Position position) const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalPosition> inner_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  Result<double> scale_factor() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<std::optional<Monitor>> primary_monitor() const;
  Result<std::vector<Monitor>> available_monitors() const;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const;
  Result<PhysicalPosition> cursor_position() const;

  Status set_always_on_top(bool value) const;
  Status set_focusable(bool value) const;
  Status set_ignore_cursor_events(bool value) const;
  Status set_resizable(bool value) const;
  Status set_decorations(bool value) const;
  Status set_title(const std::string& title) const;
  Status set_icon_png(std::span<const unsigned char> png) const;
  Status start_dragging() const;  // moves the window with the pointer button that is down

  // The window's settings as created (label, url, flags).
  Result<WindowConfig> config() const;

  // Handlers for this window's events; UI thread; kept until the window is destroyed.
  void on_window_event(WindowEventHandler handler) const;

  // Calls a function in the page: `body` is the function body, which sees
  // the parameter `args` (the JSON value, passed as data). `done`, if given,
  // receives the function's JSON result (UI thread). Any thread.
  Status eval_function(std::string body, Json args,
                       std::function<void(Result<Json>)> done = nullptr) const;

  // Events for this window (the page's window-scoped listeners and any-target
  // listeners). Any thread.
  Status emit_to_self(std::string_view event, const Json& payload) const;

  friend bool operator==(const WebviewWindow& a, const WebviewWindow& b) { return a.label_ == b.label_; }

 private:
  std::weak_ptr<detail::AppInner> app_;
  std::string label_;
};

// Creates a window at run time (the manifest's fields).
class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(const AppHandle& app, std::string label, std::string url);
  explicit WebviewWindowBuilder(const AppHandle& app, WindowConfig config);

  WebviewWindowBuilder& title(std::string v) { config_.title = std::move(v); return *this; }
  WebviewWindowBuilder& inner_size(double w, double h) { config_.width = w; config_.height = h; return *this; }
  WebviewWindowBuilder& position(double x, double y) { config_.x = x; config_.y = y; return *this; }
  WebviewWindowBuilder& center(bool v) { config_.center = v; return *this; }
  WebviewWindowBuilder& visible(bool v) { config_.visible = v; return *this; }
  WebviewWindowBuilder& decorations(bool v) { config_.decorations = v; return *this; }
  WebviewWindowBuilder& resizable(bool v) { config_.resizable = v; return *this; }
  WebviewWindowBuilder& focused(bool v) { config_.focus = v; return *this; }
  WebviewWindowBuilder& focusable(bool v) { config_.focusable = v; return *this; }
  WebviewWindowBuilder& transparent(bool v) { config_.transparent = v; return *this; }
  WebviewWindowBuilder& always_on_top(bool v) { config_.always_on_top = v; return *this; }
  WebviewWindowBuilder& skip_taskbar(bool v) { config_.skip_taskbar = v; return *this; }
  WebviewWindowBuilder& shadow(bool v) { config_.shadow = v; return *this; }
  WebviewWindowBuilder& drag_drop_enabled(bool v) { config_.drag_drop_enabled = v; return *this; }

  // Any thread. Fails when the label is taken or the url is not an app path.
  Result<WebviewWindow> build();

 private:
  std::weak_ptr<detail::AppInner> app_;
  WindowConfig config_;
};

// ---------------------------------------------------------------- IPC

// A stream of JSON messages to one page, created by the page and passed as a
// command argument. Messages arrive in the order of send(). Any thread.
class Channel {
 public:
  Channel(std::weak_ptr<detail::AppInner> app, std::string label, std::uint64_t callback);
  // Sends one message; fails once the page or the application is gone.
  Status send(const Json& message) const;
  std::uint64_t id() const { return callback_; }
  const std::string& label() const { return label_; }

 private:
  std::weak_ptr<detail::AppInner> app_;
  std::string label_;
  std::uint64_t callback_ = 0;
};

// One call from a page. Answered exactly once, with resolve or reject, from
// any thread; an Invoke destroyed unanswered rejects with "no response".
// Move it into a task to answer later.
class Invoke {
 public:
  struct Responder;

  Invoke(std::string command, Json args, WebviewWindow window, std::shared_ptr<Responder> responder);
  Invoke(Invoke&&) noexcept;
  Invoke& operator=(Invoke&&) noexcept;
  Invoke(const Invoke&) = delete;
  Invoke& operator=(const Invoke&) = delete;
  ~Invoke();

  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  const WebviewWindow& window() const { return window_; }
  AppHandle app() const;

  void resolve(Json value = nullptr);
  void reject(Json error);
  void reject(const Error& error) { reject(Json(error.message)); }
  bool answered() const;

  // Argument decoding. Errors read
  //   invalid args `<key>` for command `<name>`: <reason>
  // with the reason "command <name> missing required key <key>" for an
  // absent key and a type message otherwise. Null counts as a wrong type.
  Result<double> arg_f64(std::string_view key) const;
  Result<bool> arg_bool(std::string_view key) const;
  Result<std::uint64_t> arg_u64(std::string_view key) const;  // whole numbers 0 ... 2^64-1 only
  Result<std::int64_t> arg_i64(std::string_view key) const;
  Result<std::string> arg_string(std::string_view key) const;
  Result<Json> arg_json(std::string_view key) const;  // present, any type
  // Absent or null → nullopt; otherwise a string.
  Result<std::optional<std::string>> arg_optional_string(std::string_view key) const;
  // A channel the page created ("__CHANNEL__:<id>").
  Result<Channel> arg_channel(std::string_view key) const;

  // Managed state for a command argument; the error names the field and the command.
  template <typename T>
  Result<std::shared_ptr<T>> state(std::string_view field = "state") const;

  Error arg_error(std::string_view key, std::string_view reason) const;

 private:
  Error state_error(std::string_view field) const;
  std::shared_ptr<void> state_lookup(const std::type_info& type) const;

  std::string command_;
  Json args_;
  WebviewWindow window_;
  std::shared_ptr<Responder> responder_;
};

// The one handler of the application's own commands: true when it takes the
// call (and then answers it, now or later), false to leave it unknown.
using InvokeHandler = std::function<bool(Invoke&)>;

// ---------------------------------------------------------------- run events

struct RunEvent {
  enum class Kind {
    Ready,          // the loop runs; once
    ExitRequested,  // an exit was asked for; handlers may prevent it
    Exit,           // the loop has stopped; once, before clean-up
    WindowEvent,    // a window event (after the window's own handlers)
  };
  Kind kind = Kind::Ready;
  int code = 0;               // ExitRequested, Exit
  std::string label;          // WindowEvent
  WindowEvent* window_event = nullptr;  // WindowEvent

  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const { return exit_prevented_; }

 private:
  bool exit_prevented_ = false;
};

using RunHandler = std::function<void(AppHandle&, RunEvent&)>;

// ---------------------------------------------------------------- plugins

// A plugin adds commands under "plugin:<name>|<command>" and hooks into the
// application's life. Registered in order on the builder; init runs in
// Builder::build before any window exists.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // `config` is the manifest's configuration of this plugin (null if none).
  // A plugin may end the process here (e.g. a second instance handing over).
  virtual Status init(AppHandle& app, const Json& config);
  // A page called "plugin:<name>|<command>" (already granted by the
  // capability). True when handled (the call is then answered).
  virtual bool handle(Invoke& invoke, std::string_view command);
  virtual void on_run_event(AppHandle& app, RunEvent& event);
  // A window's page has started loading (its listeners are fresh).
  virtual void on_webview_ready(WebviewWindow& window);
};

// ---------------------------------------------------------------- app

// A cheap copyable handle to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppInner> inner);

  // Windows (any thread).
  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  std::vector<WebviewWindow> webview_windows() const;

  // Managed state (any thread). manage() adds an object unless one of its
  // type is there already (then false).
  template <typename T>
  bool manage(std::shared_ptr<T> value) const;
  template <typename T>
  std::shared_ptr<T> try_state() const;
  // The error names the type: "state not managed: <type>".
  template <typename T>
  Result<std::shared_ptr<T>> state() const;

  // Asks the loop to end with `code` (ExitRequested, then Exit). Any thread.
  // Asked for on the building thread before run, it cannot be prevented: run
  // then skips the start-up closure and the loop and delivers Exit at once.
  void exit(int code) const;
  // Ends the application, then starts the same program with the same
  // arguments once clean-up (including plugins) is done. Any thread.
  void restart() const;

  // Runs fn on the UI thread: inline when already there, else queued (in
  // order with everything else queued). Fails once the application has ended.
  Status run_on_main_thread(std::function<void()> fn) const;
  bool on_main_thread() const;

  // Events (any thread; delivery happens on the UI thread).
  Status emit(std::string_view event, const Json& payload) const;
  Status emit_to(const EventTarget& target, std::string_view event, const Json& payload) const;
  // A native listener, called on the UI thread.
  Result<EventId> listen(std::string_view event, EventHandler handler, EventTarget target = EventTarget::any()) const;
  void unlisten(EventId id) const;

  const PackageInfo& package_info() const;
  // The manifest's configuration of a plugin (null when none).
  Json plugin_config(std::string_view plugin) const;
  const Context& context() const;
  Runtime& runtime() const;

  std::shared_ptr<detail::AppInner> inner() const { return inner_; }

 private:
  StateManager& states() const;
  std::shared_ptr<detail::AppInner> inner_;
};

class App {
 public:
  explicit App(std::shared_ptr<detail::AppInner> inner);
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;

  // Runs the start-up closure, then the event loop until exit; delivers Exit
  // once after the loop stops, cleans up (tray, windows, plugins) and returns
  // the exit code. A failing start-up closure writes
  // "Failed to setup app: <message>" to standard error, cleans up and gives 101.
  int run_return(RunHandler handler);
  // run_return, then ends the process with the code (a restart request
  // starts the program again first).
  [[noreturn]] void run(RunHandler handler);

 private:
  std::shared_ptr<detail::AppInner> inner_;
};

using SetupHandler = std::function<Status(App&)>;

class Builder {
 public:
  Builder();
  static Builder new_default() { return Builder(); }

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    pending_state_.push_back([value](AppHandle& app) { app.manage<T>(value); });
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHandler handler);
  // Task workers of the runtime (default 4).
  Builder& task_workers(std::size_t n);

  // Builds with the platform's backend (GTK + WebKitGTK): plugins' init in
  // order, then every window of the context with `create` set, hidden ones
  // hidden. Must be called on the thread that will run the loop.
  Result<App> build(Context context);
  // Builds with the given backend (tests).
  Result<App> build_with_backend(Context context, std::unique_ptr<detail::Backend> backend);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(AppHandle&)>> pending_state_;
  InvokeHandler invoke_handler_;
  SetupHandler setup_;
  std::size_t task_workers_ = 4;
};

// ---------------------------------------------------------------- templates

namespace detail {
StateManager& state_manager(const AppInner& inner);
}

template <typename T>
bool AppHandle::manage(std::shared_ptr<T> value) const {
  return states().manage<T>(std::move(value));
}

template <typename T>
std::shared_ptr<T> AppHandle::try_state() const {
  return states().try_get<T>();
}

template <typename T>
Result<std::shared_ptr<T>> AppHandle::state() const {
  auto value = states().try_get<T>();
  if (!value) return Error("state not managed: " + type_name(typeid(T)));
  return value;
}

template <typename T>
Result<std::shared_ptr<T>> Invoke::state(std::string_view field) const {
  auto value = std::static_pointer_cast<T>(state_lookup(typeid(T)));
  if (!value) return state_error(field);
  return value;
}

}  // namespace appshell
