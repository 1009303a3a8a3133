// The application's shared state behind every handle. Internal to the layer.
#pragma once

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appshell/app.hpp"
#include "appshell/backend.hpp"
#include "appshell/tray.hpp"

namespace appshell::detail {

// JSON text for the page: invalid UTF-8 is replaced, never thrown on.
std::string dump_json(const Json& value);
std::string ok_envelope(const Json& value);
std::string error_envelope(const Json& error);

// "scheme://host[:port]" in lower case, or "" when the URL has no plain
// authority (userinfo, no "://").
std::string url_origin(std::string_view url);

// Runs fn, reporting and swallowing anything it throws.
void guarded(const char* what, const std::function<void()>& fn);

class AppInner final : public BackendHost, public std::enable_shared_from_this<AppInner> {
 public:
  AppInner(Context context, std::unique_ptr<Backend> backend, std::size_t task_workers);
  ~AppInner() override;

  // ---- threads
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_.load(); }
  void set_ui_thread() { ui_thread_ = std::this_thread::get_id(); }
  // Queues fn for the UI thread (FIFO). Fails once the application has ended.
  Status post(std::function<void()> fn);
  // Runs fn on the UI thread and gives its result (inline when already there).
  template <typename R>
  R call_on_ui(std::function<R()> fn);

  // ---- start-up and run
  Status init_plugins();
  Status create_initial_windows();
  int run(RunHandler handler, App& app);
  void request_exit(int code, bool restart);  // UI thread
  // Called by the owner before it lets go (App's destructor, a failed
  // build), on the UI thread: queued calls are dropped and no more are
  // taken, the runtime's threads are joined, then trays, windows and
  // plugins (with their threads) go. Afterwards no thread of the
  // application's own holds a reference, so the last one is never released
  // on a thread that this object would have to join. Idempotent.
  void shut_down();
  // A reply that can no longer be delivered (any thread): kept until this
  // object goes, and released then only on the UI thread.
  void keep_unanswered(std::shared_ptr<std::function<void(std::string)>> reply);
  bool restart_requested() const { return restart_requested_; }

  // ---- windows (UI thread unless noted)
  struct WindowEntry {
    WindowConfig config;
    std::unique_ptr<WindowBackend> native;
    std::vector<WindowEventHandler> handlers;
  };
  WindowEntry* find_window(std::string_view label);
  Result<WebviewWindow> create_window(WindowConfig config);
  std::vector<std::string> labels() const;  // any thread
  bool has_window(std::string_view label) const;  // any thread
  void close_requested(const std::string& label);
  std::string page_url(const std::string& path) const;
  bool is_app_url(std::string_view url) const;

  // ---- events (any thread)
  Status emit(const EventTarget& target, std::string name, Json payload);
  EventId add_native_listener(std::string name, EventTarget target, EventHandler handler);
  EventId add_page_listener(std::string name, EventTarget target, std::string label, std::uint64_t callback);
  void remove_listener(EventId id, const std::string* only_label);

  // ---- channels (any thread)
  struct ChannelSequence {
    std::mutex mutex;
    std::uint64_t next = 0;
  };
  std::shared_ptr<ChannelSequence> channel_sequence(const std::string& label, std::uint64_t callback);
  Status deliver_to_page(const std::string& label, std::string message);  // queued, in order

  // ---- tray (UI thread)
  Result<TrayIcon> create_tray(TrayConfig config, MenuEventHandler on_menu, TrayIconEventHandler on_icon);
  TrayBackend* find_tray(const std::string& id);
  void remove_tray(const std::string& id);

  // ---- IPC (UI thread)
  void dispatch_invoke(Invoke& invoke);
  bool handle_core_command(Invoke& invoke, std::string_view plugin, std::string_view command);

  // ---- BackendHost
  void on_ipc_message(const std::string& label, const std::string& page_url, const std::string& message,
                      std::function<void(std::string)> reply) override;
  void on_window_event(const std::string& label, WindowEvent& event) override;
  void on_page_load_started(const std::string& label) override;
  bool allow_navigation(const std::string& label, const std::string& url) override;
  AssetResponse on_asset_request(const std::string& path) override;
  void drain() override;
  void on_display_lost() override;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  void dispatch_run_event(RunEvent& event);

  Context context;
  std::unique_ptr<Backend> backend;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHandler setup;
  StateManager states;
  std::unique_ptr<Runtime> runtime;

 private:
  void cleanup();
  void dispatch_window_event_to_page(const std::string& label, const WindowEvent& event);

  std::atomic<std::thread::id> ui_thread_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool accepting_ = true;
  std::vector<std::shared_ptr<std::function<void(std::string)>>> unanswered_;  // under queue_mutex_

  std::map<std::string, WindowEntry, std::less<>> windows_;  // UI thread
  std::vector<std::unique_ptr<WindowBackend>> destroyed_;    // freed outside their own callbacks
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;

  struct Listener {
    EventId id = 0;
    std::string name;
    EventTarget target;
    std::optional<std::string> page_label;  // page listener: the window whose page listens
    std::uint64_t callback = 0;
    std::shared_ptr<EventHandler> native;  // native listener
  };
  std::mutex events_mutex_;
  std::vector<Listener> listeners_;
  EventId next_listener_ = 1;

  std::mutex channels_mutex_;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<ChannelSequence>> channels_;

  struct TrayEntry {
    std::unique_ptr<TrayBackend> native;
    MenuEventHandler on_menu;
    TrayIconEventHandler on_icon;
  };
  std::map<std::string, TrayEntry> trays_;

  RunHandler run_handler_;
  enum class Phase { Building, Running, Exiting, Ended };
  Phase phase_ = Phase::Building;
  bool loop_running_ = false;
  bool quit_requested_ = false;
  bool exiting_ = false;
  bool restart_requested_ = false;
  bool exit_dispatched_ = false;
  int exit_code_ = 0;
};

template <typename R>
R AppInner::call_on_ui(std::function<R()> fn) {
  if (on_ui_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  Status posted = post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
  if (!posted) return R(posted.error());
  try {
    return future.get();
  } catch (...) {
    return R(Error("the application has ended"));
  }
}

}  // namespace appshell::detail

namespace appshell {

// ------------------------------------------------------------------ responder

struct Invoke::Responder {
  std::weak_ptr<detail::AppInner> app;
  std::function<void(std::string)> reply;  // called on the UI thread
  std::atomic<bool> answered{false};

  void answer(std::string envelope) {
    if (answered.exchange(true)) return;
    auto fn = std::move(reply);
    if (!fn) return;
    auto inner = app.lock();
    if (inner && inner->on_ui_thread()) {
      fn(std::move(envelope));
      return;
    }
    if (!inner) {
      // The reply belongs to the UI thread, which is gone: let it go unanswered.
      new std::function<void(std::string)>(std::move(fn));  // NOLINT: deliberately leaked
      return;
    }
    auto shared = std::make_shared<std::function<void(std::string)>>(std::move(fn));
    Status posted = inner->post([shared, envelope = std::move(envelope)]() mutable { (*shared)(std::move(envelope)); });
    // Too late to answer: the application keeps the reply, to let it go on
    // the UI thread.
    if (!posted) inner->keep_unanswered(std::move(shared));
  }
};

inline std::shared_ptr<Invoke::Responder> make_responder(std::weak_ptr<detail::AppInner> app,
                                                  std::function<void(std::string)> reply) {
  auto r = std::make_shared<Invoke::Responder>();
  r->app = std::move(app);
  r->reply = std::move(reply);
  return r;
}

}  // namespace appshell
