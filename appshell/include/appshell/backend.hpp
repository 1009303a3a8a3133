// The seam between the layer's core and a platform backend. The core keeps
// every rule (capability, events, replies, run events); a backend only
// carries out native operations and reports what happens. The GTK backend
// lives in src/gtk; a headless backend for tests in appshell/testing.hpp.
//
// Threads: the core calls a backend on the UI thread only, except wake(),
// which may come from any thread. A backend calls the host on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appshell/app.hpp"
#include "appshell/tray.hpp"

namespace appshell::detail {

// One native window with its web view.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void destroy() = 0;  // the window goes; the host gets Destroyed
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual bool is_visible() = 0;
  virtual bool is_focused() = 0;
  virtual bool is_minimized() = 0;

  virtual Status set_size(const Size& size) = 0;
  virtual Status set_position(const Position& position) = 0;
  virtual PhysicalPosition outer_position() = 0;
  virtual PhysicalPosition inner_position() = 0;
  virtual PhysicalSize outer_size() = 0;
  virtual PhysicalSize inner_size() = 0;
  virtual double scale_factor() = 0;
  virtual std::optional<Monitor> current_monitor() = 0;

  virtual Status set_always_on_top(bool value) = 0;
  virtual Status set_focusable(bool value) = 0;
  virtual Status set_ignore_cursor_events(bool value) = 0;
  virtual Status set_resizable(bool value) = 0;
  virtual Status set_decorations(bool value) = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_icon_png(std::span<const unsigned char> png) = 0;
  virtual Status start_dragging() = 0;

  virtual NativeWindow native_handle() = 0;
  virtual PlatformWebview webview() = 0;
  // The address of the page shown now (for the origin check of IPC).
  virtual std::string current_url() = 0;

  // Calls window.__APPSHELL_INTERNALS__.deliver(message) in the page, the
  // message passed as an argument. Calls are carried out in order.
  virtual void deliver(const std::string& message) = 0;
  // Calls a page function; `args_json` is handed to it as data.
  virtual void eval_function(const std::string& body, const std::string& args_json,
                             std::function<void(Result<Json>)> done) = 0;
};

// How the page is loaded and what the backend needs to set up a window.
struct WindowSetup {
  std::string url;             // absolute: tq://localhost/<path> or the development address
  std::string bootstrap_script;  // the user script defining __APPSHELL_INTERNALS__
  std::vector<std::string> script_origins;  // pages that get the script (e.g. "tq://localhost/*")
};

// What a web view asks of the app scheme.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The core, as a backend sees it.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A page posted a call. `reply` must be called once with the envelope text
  // (it may be called later, on the UI thread).
  virtual void on_ipc_message(const std::string& label, const std::string& page_url, const std::string& message,
                              std::function<void(std::string)> reply) = 0;
  virtual void on_window_event(const std::string& label, WindowEvent& event) = 0;
  // A page began to load (a new document: its listeners are gone).
  virtual void on_page_load_started(const std::string& label) = 0;
  // Whether the main frame of a window may navigate to `url`.
  virtual bool allow_navigation(const std::string& label, const std::string& url) = 0;
  // A request to the app scheme ("tq://localhost<path>").
  virtual AssetResponse on_asset_request(const std::string& path) = 0;
  // Runs closures queued by other threads (after wake()).
  virtual void drain() = 0;
  // The connection to the display broke: no window can be used again and the
  // process ends as soon as this returns. Called on the UI thread from inside
  // the failed call.
  virtual void on_display_lost() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Status init(BackendHost& host, const Context& context) = 0;
  virtual void run_loop() = 0;   // until quit_loop()
  virtual void quit_loop() = 0;
  // Any thread: call host.drain() on the UI thread soon.
  virtual void wake() = 0;

  virtual Result<std::unique_ptr<WindowBackend>> create_window(const std::string& label, const WindowConfig& config,
                                                               const WindowSetup& setup) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual PhysicalPosition cursor_position() = 0;

  virtual Result<std::unique_ptr<TrayBackend>> create_tray(const TrayConfig& config, TraySinks sinks) = 0;
};

// The GTK + WebKitGTK backend.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace appshell::detail
