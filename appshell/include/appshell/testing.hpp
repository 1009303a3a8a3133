// A headless backend for tests of code built on the layer: no display, no
// web engine. Windows are records of their state; a test plays the pages by
// posting calls as a window and reading what the native side delivered.
//
// Typical use:
//   auto backend = std::make_unique<appshell::testing::HeadlessBackend>();
//   auto* fake = backend.get();
//   auto app = builder.build_with_backend(context, std::move(backend));
//   appshell::testing::LoopThread loop(*app);      // runs the loop on its own thread
//   auto reply = fake->call("main", "set_hud_bounds", {{"x", 1}, ...});  // waits for the envelope
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appshell/backend.hpp"

namespace appshell::testing {

// The recorded state of a headless window.
struct FakeWindowState {
  WindowConfig config;
  std::string url;
  std::string bootstrap_script;  // the page script the window was given
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool destroyed = false;
  bool ignore_cursor_events = false;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  int drag_starts = 0;
  std::vector<std::string> delivered;  // messages handed to the page's deliver()
};

// A reply envelope, parsed.
struct Reply {
  bool ok = false;
  Json value;  // ok
  Json error;  // !ok
};

class HeadlessBackend : public detail::Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- test side (any thread)
  // Posts a call as the page of `label` (from `page_url`, default the app
  // origin) and waits up to 10 s for its reply.
  Reply call(const std::string& label, const std::string& cmd, const Json& args = Json::object(),
             const std::string& page_url = {});
  // The same without waiting.
  std::future<Reply> post(const std::string& label, const std::string& cmd, const Json& args = Json::object(),
                          const std::string& page_url = {});
  // Runs fn on the UI thread and waits for it.
  void on_ui(const std::function<void()>& fn);
  // A snapshot of a window's state (taken on the UI thread).
  std::optional<FakeWindowState> window(const std::string& label);
  // Waits until a delivered message of `label` satisfies pred (10 s).
  bool wait_for_delivery(const std::string& label, const std::function<bool(const Json&)>& pred);
  // Fires a window event as if the user caused it (e.g. CloseRequested).
  void fire_window_event(const std::string& label, WindowEvent event);
  // The page of a window starts loading again (its listeners go).
  void reload(const std::string& label);
  // Asks the app scheme for a path.
  detail::AssetResponse request_asset(const std::string& path);
  // Tray: the last config shown, and firing its events.
  std::optional<TrayConfig> tray(const std::string& id);
  void click_tray_menu(const std::string& id, const std::string& item);
  void fire_tray_icon_event(const std::string& id, TrayIconEvent event);
  // Monitors reported to the layer.
  void set_monitors(std::vector<Monitor> monitors);

  // ---- Backend
  Status init(detail::BackendHost& host, const Context& context) override;
  void run_loop() override;
  void quit_loop() override;
  void wake() override;
  Result<std::unique_ptr<detail::WindowBackend>> create_window(const std::string& label, const WindowConfig& config,
                                                               const detail::WindowSetup& setup) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  PhysicalPosition cursor_position() override;
  Result<std::unique_ptr<detail::TrayBackend>> create_tray(const TrayConfig& config, detail::TraySinks sinks) override;

  struct Shared;

 private:
  void post_ui(std::function<void()> fn);
  std::shared_ptr<Shared> shared_;
};

// Runs App::run_return on a thread of its own (which becomes the UI thread)
// and joins it on destruction, asking the app to exit first if it still runs.
class LoopThread {
 public:
  explicit LoopThread(App& app, RunHandler handler = nullptr);
  ~LoopThread();
  // Waits for the loop to end; the exit code.
  int join();

 private:
  App& app_;
  std::thread thread_;
  std::promise<int> code_;
  std::shared_future<int> result_;
  bool joined_ = false;
};

// A context for tests: the given windows (created hidden), a capability that
// grants `commands` ("plugin|command") to all of them, and the given assets.
Context test_context(std::vector<WindowConfig> windows, std::set<std::string, std::less<>> commands = {},
                     std::span<const Asset> assets = {});

}  // namespace appshell::testing
