/*
 * Gives application code a window handle made of a label and a weak application pointer. Most
 * methods go through on_window, which moves the work to the UI thread, finds the window's entry
 * and passes it to a small operation on the native backend. A handle therefore neither keeps the
 * application alive nor dangles: a missing application or window comes back as an error. The
 * builder checks a configuration and has the application create the window, also through
 * call_on_ui.
 */
#include "app_inner.hpp"

namespace appshell {

namespace {

Error window_not_found(const std::string& label) { return Error("window \"" + label + "\" not found"); }
Error app_ended() { return Error("the application has ended"); }

}  // namespace

WebviewWindow::WebviewWindow(std::weak_ptr<detail::AppInner> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

AppHandle WebviewWindow::app() const { return AppHandle(app_.lock()); }

// Runs op(entry) on the UI thread with the window's entry.
template <typename R, typename Op>
static R on_window(const std::weak_ptr<detail::AppInner>& weak, const std::string& label, Op op) {
  // Locked here to reach call_on_ui, and again inside the function, which holds only the weak
  // pointer. The label and `op` are copied into it, so operations must capture by value whatever
  // they need. The entry reference is valid only during `op`.
  auto inner = weak.lock();
  if (!inner) return R(app_ended());
  std::function<R()> fn = [weak, label, op]() -> R {
    auto self = weak.lock();
    if (!self) return R(app_ended());
    auto* entry = self->find_window(label);
    if (!entry) return R(window_not_found(label));
    return op(*self, *entry);
  };
  return inner->call_on_ui<R>(std::move(fn));
}

using Entry = detail::AppInner::WindowEntry;
using Inner = detail::AppInner;

// Refuses other threads instead of moving the call over, unlike the methods that use on_window.
// The entry can be used directly here because the thread has already been checked.
Result<NativeWindow> WebviewWindow::native_handle() const {
  auto inner = app_.lock();
  if (!inner) return app_ended();
  if (!inner->on_ui_thread()) return Error("native_handle must be called on the main thread");
  auto* entry = inner->find_window(label_);
  if (!entry) return window_not_found(label_);
  return entry->native->native_handle();
}

Status WebviewWindow::with_webview(const std::function<void(PlatformWebview)>& fn) const {
  auto inner = app_.lock();
  if (!inner) return app_ended();
  if (!inner->on_ui_thread()) return Error("with_webview must be called on the main thread");
  auto* entry = inner->find_window(label_);
  if (!entry) return window_not_found(label_);
  // Runs before with_webview returns, on the same thread. The callback must accept a null view,
  // which the headless backend gives.
  fn(entry->native->webview());
  return {};
}

Status WebviewWindow::show() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) -> Status {
    e.native->show();
    return {};
  });
}

Status WebviewWindow::hide() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) -> Status {
    e.native->hide();
    return {};
  });
}

// Goes through the application's close_requested, whereas destroy calls the native window
// directly.
Status WebviewWindow::close() const {
  std::string label = label_;
  return on_window<Status>(app_, label_, [label](Inner& self, Entry&) -> Status {
    self.close_requested(label);
    return {};
  });
}

Status WebviewWindow::destroy() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) -> Status {
    // Destroying can report the event to the host before it returns, as the headless window does,
    // so the entry is not touched after this line.
    e.native->destroy();
    return {};
  });
}

Status WebviewWindow::minimize() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) -> Status {
    e.native->minimize();
    return {};
  });
}

Status WebviewWindow::unminimize() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) -> Status {
    e.native->unminimize();
    return {};
  });
}

Status WebviewWindow::set_focus() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) { return e.native->set_focus(); });
}

Result<bool> WebviewWindow::is_visible() const {
  // Wrapped explicitly so that a missing window stays distinct from a window that answers false.
  return on_window<Result<bool>>(app_, label_, [](Inner&, Entry& e) { return Result<bool>(e.native->is_visible()); });
}

Result<bool> WebviewWindow::is_focused() const {
  return on_window<Result<bool>>(app_, label_, [](Inner&, Entry& e) { return Result<bool>(e.native->is_focused()); });
}

Result<bool> WebviewWindow::is_minimized() const {
  return on_window<Result<bool>>(app_, label_,
                                 [](Inner&, Entry& e) { return Result<bool>(e.native->is_minimized()); });
}

Status WebviewWindow::set_size(Size size) const {
  return on_window<Status>(app_, label_, [size](Inner&, Entry& e) { return e.native->set_size(size); });
}

Status WebviewWindow::set_position(Position position) const {
  return on_window<Status>(app_, label_, [position](Inner&, Entry& e) { return e.native->set_position(position); });
}

Result<PhysicalPosition> WebviewWindow::outer_position() const {
  return on_window<Result<PhysicalPosition>>(app_, label_, [](Inner&, Entry& e) {
    return Result<PhysicalPosition>(e.native->outer_position());
  });
}

Result<PhysicalPosition> WebviewWindow::inner_position() const {
  return on_window<Result<PhysicalPosition>>(app_, label_, [](Inner&, Entry& e) {
    return Result<PhysicalPosition>(e.native->inner_position());
  });
}

Result<PhysicalSize> WebviewWindow::outer_size() const {
  return on_window<Result<PhysicalSize>>(app_, label_,
                                         [](Inner&, Entry& e) { return Result<PhysicalSize>(e.native->outer_size()); });
}

Result<PhysicalSize> WebviewWindow::inner_size() const {
  return on_window<Result<PhysicalSize>>(app_, label_,
                                         [](Inner&, Entry& e) { return Result<PhysicalSize>(e.native->inner_size()); });
}

Result<double> WebviewWindow::scale_factor() const {
  return on_window<Result<double>>(app_, label_, [](Inner&, Entry& e) { return Result<double>(e.native->scale_factor()); });
}

// An empty optional means that the backend knows no monitor; an error means that the application
// or window is gone.
Result<std::optional<Monitor>> WebviewWindow::current_monitor() const {
  using R = Result<std::optional<Monitor>>;
  return on_window<R>(app_, label_, [](Inner&, Entry& e) { return R(e.native->current_monitor()); });
}

// The answer comes from the backend and does not depend on the window, yet the window must still
// exist, because on_window looks it up first.
Result<std::optional<Monitor>> WebviewWindow::primary_monitor() const {
  using R = Result<std::optional<Monitor>>;
  return on_window<R>(app_, label_, [](Inner& self, Entry&) { return R(self.backend->primary_monitor()); });
}

Result<std::vector<Monitor>> WebviewWindow::available_monitors() const {
  using R = Result<std::vector<Monitor>>;
  return on_window<R>(app_, label_, [](Inner& self, Entry&) { return R(self.backend->monitors()); });
}

// Returns the first monitor that contains the point. A point outside all of them gives an empty
// optional, which is a success and not an error.
Result<std::optional<Monitor>> WebviewWindow::monitor_from_point(double x, double y) const {
  using R = Result<std::optional<Monitor>>;
  return on_window<R>(app_, label_, [x, y](Inner& self, Entry&) -> R {
    for (const auto& m : self.backend->monitors()) {
      // Left and top edges belong to the monitor, right and bottom do not. With 1920-pixel
      // monitors at x 0 and 1920, x = 1919.5 is on the first and x = 1920 on the second, so
      // neighbours never both claim an edge.
      if (x >= m.position.x && y >= m.position.y && x < m.position.x + m.size.width &&
          y < m.position.y + m.size.height)
        return R(std::optional<Monitor>(m));
    }
    return R(std::optional<Monitor>());
  });
}

Result<PhysicalPosition> WebviewWindow::cursor_position() const {
  using R = Result<PhysicalPosition>;
  return on_window<R>(app_, label_, [](Inner& self, Entry&) { return R(self.backend->cursor_position()); });
}

Status WebviewWindow::set_always_on_top(bool value) const {
  return on_window<Status>(app_, label_, [value](Inner&, Entry& e) { return e.native->set_always_on_top(value); });
}

Status WebviewWindow::set_focusable(bool value) const {
  return on_window<Status>(app_, label_, [value](Inner&, Entry& e) { return e.native->set_focusable(value); });
}

Status WebviewWindow::set_ignore_cursor_events(bool value) const {
  return on_window<Status>(app_, label_, [value](Inner&, Entry& e) { return e.native->set_ignore_cursor_events(value); });
}

Status WebviewWindow::set_resizable(bool value) const {
  return on_window<Status>(app_, label_, [value](Inner&, Entry& e) { return e.native->set_resizable(value); });
}

Status WebviewWindow::set_decorations(bool value) const {
  return on_window<Status>(app_, label_, [value](Inner&, Entry& e) { return e.native->set_decorations(value); });
}

Status WebviewWindow::set_title(const std::string& title) const {
  return on_window<Status>(app_, label_, [title](Inner&, Entry& e) { return e.native->set_title(title); });
}

Status WebviewWindow::set_icon_png(std::span<const unsigned char> png) const {
  // A span owns nothing, so the bytes are copied for the function that runs on the UI thread.
  std::vector<unsigned char> copy(png.begin(), png.end());
  return on_window<Status>(app_, label_, [copy](Inner&, Entry& e) { return e.native->set_icon_png(copy); });
}

Status WebviewWindow::start_dragging() const {
  return on_window<Status>(app_, label_, [](Inner&, Entry& e) { return e.native->start_dragging(); });
}

// Returns the configuration kept in the entry, not values read back from the native window. The
// setters in this class do not write to it; for the current size or position use outer_size or
// outer_position.
Result<WindowConfig> WebviewWindow::config() const {
  return on_window<Result<WindowConfig>>(app_, label_, [](Inner&, Entry& e) { return Result<WindowConfig>(e.config); });
}

// Adds to the handlers already registered; it replaces none. The method returns nothing, so a
// handler for a window or application that is gone is dropped without notice.
void WebviewWindow::on_window_event(WindowEventHandler handler) const {
  std::string label = label_;
  // The operation is copied on its way to the UI thread; the shared pointer makes those copies
  // cheap, and only the entry receives its own handler.
  auto handler_ptr = std::make_shared<WindowEventHandler>(std::move(handler));
  (void)on_window<Status>(app_, label_, [handler_ptr](Inner&, Entry& e) -> Status {
    e.handlers.push_back(*handler_ptr);
    return {};
  });
}

// The Status tells only whether the call reached the window; the outcome of the script arrives
// through `done`. If the window or application is missing, the error is returned here and `done`
// is not called.
Status WebviewWindow::eval_function(std::string body, Json args, std::function<void(Result<Json>)> done) const {
  // Turned into text on the calling thread, so the function carries a plain string.
  auto args_json = detail::dump_json(args);
  return on_window<Status>(app_, label_, [body, args_json, done](Inner&, Entry& e) -> Status {
    e.native->eval_function(body, args_json, done);
    return {};
  });
}

// Hands the event to the application's emit without on_window, so this method itself does not
// check that the window still exists.
Status WebviewWindow::emit_to_self(std::string_view event, const Json& payload) const {
  auto inner = app_.lock();
  if (!inner) return app_ended();
  return inner->emit(EventTarget::window(label_), std::string(event), payload);
}

// ------------------------------------------------------------------ builder

WebviewWindowBuilder::WebviewWindowBuilder(const AppHandle& app, std::string label, std::string url)
    : app_(app.inner()) {
  // Only label and URL are set; the other fields keep WindowConfig's defaults.
  config_.label = std::move(label);
  config_.url = std::move(url);
}

WebviewWindowBuilder::WebviewWindowBuilder(const AppHandle& app, WindowConfig config)
    : app_(app.inner()), config_(std::move(config)) {}

// Leaves the builder's configuration in place and works on a copy. An application that ended after
// the builder was made is noticed here, since the constructors report nothing.
Result<WebviewWindow> WebviewWindowBuilder::build() {
  auto inner = app_.lock();
  if (!inner) return app_ended();
  // The same checks as the manifest's windows.
  Json probe{{"label", config_.label}, {"url", config_.url}};
  // The parsed result is used only as a verdict and then dropped. The probe holds just label and
  // URL, so the other fields are not examined by this check; the window is created from the full
  // configuration.
  if (auto checked = parse_window_config(probe, false); !checked) return checked.error();
  WindowConfig config = config_;
  std::weak_ptr<detail::AppInner> weak = app_;
  std::function<Result<WebviewWindow>()> fn = [weak, config]() -> Result<WebviewWindow> {
    auto self = weak.lock();
    if (!self) return app_ended();
    return self->create_window(config);
  };
  return inner->call_on_ui<Result<WebviewWindow>>(std::move(fn));
}

}  // namespace appshell
