/*
 * Simulates windows, trays and monitors in memory, so that an application can run and be tested
 * without a display. The application side changes records in one shared state, and the test side
 * reads them or injects messages and events into the host. Work for the UI thread passes through a
 * queue that run_loop empties; while no loop runs, the posting thread executes it directly. One
 * mutex guards the records and is released before calls into the host or tray sinks, which may
 * come back and lock it again. LoopThread runs the application's loop on a second thread, so the
 * test can drive it from its own.
 */
#include "appshell/testing.hpp"

#include <chrono>

#include "../app_inner.hpp"

namespace appshell::testing {

using namespace std::chrono_literals;

// Owned jointly by the backend and each fake window and tray, so it lives as long as the last of
// them. `cv` serves both the loop and wait_for_delivery, which is why notifications go to all
// waiters. `host` is not owned; init must set it before windows or messages use it.
struct HeadlessBackend::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> ui_queue;
  bool wake_pending = false;
  bool quit = false;
  bool running = false;
  detail::BackendHost* host = nullptr;
  std::map<std::string, FakeWindowState> windows;
  struct Tray {
    TrayConfig config;
    detail::TraySinks sinks;
    bool visible = true;
  };
  std::map<std::string, Tray> trays;
  std::vector<Monitor> monitors;
};

namespace {

// The work area is 40 pixels shorter than the screen, so code that mixes up the two gets different
// numbers.
Monitor default_monitor() {
  Monitor m;
  m.name = "headless";
  m.size = {1920, 1080};
  m.work_area_size = {1920, 1040};
  return m;
}

class FakeWindow final : public detail::WindowBackend {
 public:
  FakeWindow(std::shared_ptr<HeadlessBackend::Shared> shared, std::string label)
      : shared_(std::move(shared)), label_(std::move(label)) {}

  // Runs `f` on this window's record under the lock. `f` must not call another locking method, as
  // the mutex is not recursive. A missing label gets a default record from operator[].
  template <typename F>
  auto with(F f) {
    std::lock_guard lock(shared_->mutex);
    return f(shared_->windows[label_]);
  }

  void show() override {
    with([](FakeWindowState& w) {
      w.visible = true;
      w.minimized = false;
      return 0;
    });
  }
  void hide() override {
    with([](FakeWindowState& w) { return w.visible = false; });
  }
  // Sends Destroyed only on the first call. The host is called after the lock is released, because
  // its handlers may query windows. The record stays in the map with `destroyed` set, so a test
  // can still inspect it.
  void destroy() override {
    bool already = with([](FakeWindowState& w) {
      bool was = w.destroyed;
      w.destroyed = true;
      w.visible = false;
      return was;
    });
    if (already) return;
    WindowEvent e;
    e.kind = WindowEvent::Kind::Destroyed;
    shared_->host->on_window_event(label_, e);
  }
  void minimize() override {
    with([](FakeWindowState& w) { return w.minimized = true; });
  }
  void unminimize() override {
    with([](FakeWindowState& w) { return w.minimized = false; });
  }
  Status set_focus() override {
    std::lock_guard lock(shared_->mutex);
    // Focus is exclusive: setting it here clears it on the other windows in the same pass.
    for (auto& [label, w] : shared_->windows) w.focused = label == label_;
    return {};
  }
  bool is_visible() override {
    return with([](FakeWindowState& w) { return w.visible; });
  }
  bool is_focused() override {
    return with([](FakeWindowState& w) { return w.focused; });
  }
  bool is_minimized() override {
    return with([](FakeWindowState& w) { return w.minimized; });
  }
  Status set_size(const Size& size) override {
    with([&](FakeWindowState& w) {
      // Logical sizes are scaled to physical pixels and the fraction is cut off: a width of 101 at
      // scale 1.5 gives 151.5, stored as 151. Physical sizes are stored unchanged.
      if (auto* l = std::get_if<LogicalSize>(&size))
        w.size = {static_cast<std::int32_t>(l->width * w.scale_factor), static_cast<std::int32_t>(l->height * w.scale_factor)};
      else
        w.size = std::get<PhysicalSize>(size);
      return 0;
    });
    return {};
  }
  Status set_position(const Position& position) override {
    with([&](FakeWindowState& w) {
      if (auto* l = std::get_if<LogicalPosition>(&position))
        w.position = {static_cast<std::int32_t>(l->x * w.scale_factor), static_cast<std::int32_t>(l->y * w.scale_factor)};
      else
        w.position = std::get<PhysicalPosition>(position);
      return 0;
    });
    return {};
  }
  PhysicalPosition outer_position() override {
    return with([](FakeWindowState& w) { return w.position; });
  }
  // A fake window has no frame, so the inner and outer rectangles are the same.
  PhysicalPosition inner_position() override { return outer_position(); }
  PhysicalSize outer_size() override {
    return with([](FakeWindowState& w) { return w.size; });
  }
  PhysicalSize inner_size() override { return outer_size(); }
  double scale_factor() override {
    return with([](FakeWindowState& w) { return w.scale_factor; });
  }
  std::optional<Monitor> current_monitor() override {
    // Windows are not matched to monitors by position; the first in the list counts as current.
    std::lock_guard lock(shared_->mutex);
    if (shared_->monitors.empty()) return std::nullopt;
    return shared_->monitors.front();
  }
  Status set_always_on_top(bool v) override {
    with([v](FakeWindowState& w) { return w.config.always_on_top = v; });
    return {};
  }
  Status set_focusable(bool v) override {
    with([v](FakeWindowState& w) { return w.config.focusable = v; });
    return {};
  }
  Status set_ignore_cursor_events(bool v) override {
    with([v](FakeWindowState& w) { return w.ignore_cursor_events = v; });
    return {};
  }
  Status set_resizable(bool v) override {
    with([v](FakeWindowState& w) { return w.config.resizable = v; });
    return {};
  }
  Status set_decorations(bool v) override {
    with([v](FakeWindowState& w) { return w.config.decorations = v; });
    return {};
  }
  Status set_title(const std::string& title) override {
    with([&](FakeWindowState& w) { return w.config.title = title; });
    return {};
  }
  Status set_icon_png(std::span<const unsigned char>) override { return {}; }
  Status start_dragging() override {
    with([](FakeWindowState& w) { return ++w.drag_starts; });
    return {};
  }
  NativeWindow native_handle() override { return {}; }
  PlatformWebview webview() override { return nullptr; }
  std::string current_url() override {
    return with([](FakeWindowState& w) { return w.url; });
  }
  // Keeps the message for the test instead of running it in a page, then wakes wait_for_delivery.
  // Messages are appended, so their order is the order of delivery.
  void deliver(const std::string& message) override {
    with([&](FakeWindowState& w) {
      w.delivered.push_back(message);
      return 0;
    });
    shared_->cv.notify_all();
  }
  // Reports the failure through `done` before returning, so a caller waiting for the callback is
  // not left hanging.
  void eval_function(const std::string&, const std::string&, std::function<void(Result<Json>)> done) override {
    if (done) done(Error("no page in a headless window"));
  }

 private:
  std::shared_ptr<HeadlessBackend::Shared> shared_;
  std::string label_;
};

class FakeTray final : public detail::TrayBackend {
 public:
  FakeTray(std::shared_ptr<HeadlessBackend::Shared> shared, std::string id) : shared_(std::move(shared)), id_(std::move(id)) {}
  // Dropping the backend object is what removes the tray from the shared state; later lookups by
  // id then find nothing.
  ~FakeTray() override {
    std::lock_guard lock(shared_->mutex);
    shared_->trays.erase(id_);
  }
  Status set_menu(const Menu& menu) override {
    std::lock_guard lock(shared_->mutex);
    shared_->trays[id_].config.menu = menu;
    return {};
  }
  Status set_tooltip(const std::string& tooltip) override {
    std::lock_guard lock(shared_->mutex);
    shared_->trays[id_].config.tooltip = tooltip;
    return {};
  }
  Status set_icon(const Image& icon) override {
    std::lock_guard lock(shared_->mutex);
    shared_->trays[id_].config.icon = icon;
    return {};
  }
  Status set_visible(bool visible) override {
    std::lock_guard lock(shared_->mutex);
    shared_->trays[id_].visible = visible;
    return {};
  }

 private:
  std::shared_ptr<HeadlessBackend::Shared> shared_;
  std::string id_;
};

// Turns the host's JSON answer into a Reply: {"ok":true,"value":3} gives value 3,
// {"ok":false,"error":"x"} gives error "x". Parsing is told not to throw, so text that is not
// JSON, or not an object, ends as "malformed envelope".
Reply parse_reply(const std::string& envelope) {
  Reply r;
  Json j = Json::parse(envelope, nullptr, false);
  if (j.is_object() && j.value("ok", false)) {
    r.ok = true;
    r.value = j.contains("value") ? j["value"] : Json(nullptr);
  } else if (j.is_object()) {
    r.error = j.contains("error") ? j["error"] : Json(nullptr);
  } else {
    r.error = "malformed envelope";
  }
  return r;
}

}  // namespace

HeadlessBackend::HeadlessBackend() : shared_(std::make_shared<Shared>()) { shared_->monitors.push_back(default_monitor()); }

HeadlessBackend::~HeadlessBackend() = default;

Status HeadlessBackend::init(detail::BackendHost& host, const Context&) {
  shared_->host = &host;
  return {};
}

// Each pass takes the wake flag and the whole queue under the lock, then works without it, so that
// callbacks can post more work or lock the state. What they post is handled in the next pass.
// Within a pass, the host's drain comes before the queued functions.
void HeadlessBackend::run_loop() {
  std::unique_lock lock(shared_->mutex);
  shared_->running = true;
  // Cleared so that the loop can run again after an earlier quit.
  shared_->quit = false;
  while (!shared_->quit) {
    shared_->cv.wait(lock, [&] { return shared_->quit || shared_->wake_pending || !shared_->ui_queue.empty(); });
    if (shared_->quit) break;
    bool wake = shared_->wake_pending;
    // Cleared before drain is called, so a wake that arrives during drain causes another pass
    // instead of being lost.
    shared_->wake_pending = false;
    auto queue = std::move(shared_->ui_queue);
    shared_->ui_queue.clear();
    lock.unlock();
    if (wake) shared_->host->drain();
    for (auto& fn : queue) fn();
    lock.lock();
  }
  shared_->running = false;
}

void HeadlessBackend::quit_loop() {
  std::lock_guard lock(shared_->mutex);
  shared_->quit = true;
  shared_->cv.notify_all();
}

void HeadlessBackend::wake() {
  std::lock_guard lock(shared_->mutex);
  shared_->wake_pending = true;
  shared_->cv.notify_all();
}

void HeadlessBackend::post_ui(std::function<void()> fn) {
  std::unique_lock lock(shared_->mutex);
  // `running` decides under the lock between queueing and a direct call. The lock is dropped
  // before the direct call, since the function may take it again.
  if (!shared_->running) {
    // No loop runs: the calling thread plays the UI thread.
    lock.unlock();
    fn();
    return;
  }
  shared_->ui_queue.push_back(std::move(fn));
  shared_->cv.notify_all();
}

Result<std::unique_ptr<detail::WindowBackend>> HeadlessBackend::create_window(const std::string& label,
                                                                             const WindowConfig& config,
                                                                             const detail::WindowSetup& setup) {
  // Builds the complete record first and then replaces whatever the label held, including its
  // delivered messages. Width and height are taken as physical pixels without scaling, and a
  // position is used only when both x and y are given.
  std::lock_guard lock(shared_->mutex);
  FakeWindowState state;
  state.config = config;
  state.url = setup.url;
  state.bootstrap_script = setup.bootstrap_script;
  state.visible = config.visible;
  state.size = {static_cast<std::int32_t>(config.width), static_cast<std::int32_t>(config.height)};
  if (config.x && config.y) state.position = {static_cast<std::int32_t>(*config.x), static_cast<std::int32_t>(*config.y)};
  shared_->windows[label] = std::move(state);
  return std::unique_ptr<detail::WindowBackend>(std::make_unique<FakeWindow>(shared_, label));
}

std::vector<Monitor> HeadlessBackend::monitors() {
  std::lock_guard lock(shared_->mutex);
  return shared_->monitors;
}

std::optional<Monitor> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->monitors.empty()) return std::nullopt;
  return shared_->monitors.front();
}

PhysicalPosition HeadlessBackend::cursor_position() { return {}; }

Result<std::unique_ptr<detail::TrayBackend>> HeadlessBackend::create_tray(const TrayConfig& config,
                                                                         detail::TraySinks sinks) {
  std::lock_guard lock(shared_->mutex);
  // Stored before the FakeTray exists, whose setters and destructor find this entry by id.
  shared_->trays[config.id] = Shared::Tray{config, std::move(sinks), true};
  return std::unique_ptr<detail::TrayBackend>(std::make_unique<FakeTray>(shared_, config.id));
}

// ---- test side

std::future<Reply> HeadlessBackend::post(const std::string& label, const std::string& cmd, const Json& args,
                                         const std::string& page_url) {
  // Shared because std::function needs copyable captures and a promise can only be moved. It also
  // lets a reply that comes after the caller gave up still find its promise.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  std::string message = detail::dump_json(Json{{"cmd", cmd}, {"args", args}});
  auto shared = shared_;
  post_ui([shared, promise, label, page_url, message] {
    std::string url = page_url;
    // Resolved when the message runs, not when it is posted, so it reflects the window's URL at
    // that moment. The block ends the lock before the host is called.
    if (url.empty()) {
      std::lock_guard lock(shared->mutex);
      auto it = shared->windows.find(label);
      url = it == shared->windows.end() ? std::string("tq://localhost/") : it->second.url;
    }
    shared->host->on_ipc_message(label, url, message,
                                 [promise](std::string envelope) { promise->set_value(parse_reply(envelope)); });
  });
  return future;
}

// Waits for the answer, so it must not run on the loop's own thread: the message would stay queued
// behind the wait until the 10 seconds are over. A timeout gives a Reply with an error rather than
// an exception.
Reply HeadlessBackend::call(const std::string& label, const std::string& cmd, const Json& args,
                            const std::string& page_url) {
  auto future = post(label, cmd, args, page_url);
  if (future.wait_for(10s) != std::future_status::ready) {
    Reply r;
    r.error = "no reply within 10 s";
    return r;
  }
  return future.get();
}

// Posts the function and blocks until it has run. With a running loop this must come from another
// thread, or the loop would wait for itself.
void HeadlessBackend::on_ui(const std::function<void()>& fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  post_ui([fn, done] {
    fn();
    done->set_value();
  });
  future.wait();
}

// Returns a copy taken on the UI thread, so work posted before the call has already taken effect.
// An unknown label gives nullopt; a destroyed window is still found.
std::optional<FakeWindowState> HeadlessBackend::window(const std::string& label) {
  std::optional<FakeWindowState> out;
  on_ui([&] {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->windows.find(label);
    if (it != shared_->windows.end()) out = it->second;
  });
  return out;
}

// Looks at messages delivered before the call as well as new ones, for up to 10 seconds. `pred`
// runs with the mutex held and must not call back into the backend.
bool HeadlessBackend::wait_for_delivery(const std::string& label, const std::function<bool(const Json&)>& pred) {
  std::unique_lock lock(shared_->mutex);
  // Carries over between wake-ups, so each message is tested once: after three misses the next
  // check starts at index 3.
  std::size_t seen = 0;
  return shared_->cv.wait_for(lock, 10s, [&] {
    auto& delivered = shared_->windows[label].delivered;
    for (; seen < delivered.size(); ++seen) {
      Json j = Json::parse(delivered[seen], nullptr, false);
      if (!j.is_discarded() && pred(j)) return true;
    }
    return false;
  });
}

void HeadlessBackend::fire_window_event(const std::string& label, WindowEvent event) {
  auto shared = shared_;
  // Capturing the event by reference works because on_ui does not return until the function has
  // run.
  on_ui([shared, label, &event] { shared->host->on_window_event(label, event); });
}

void HeadlessBackend::reload(const std::string& label) {
  auto shared = shared_;
  on_ui([shared, label] { shared->host->on_page_load_started(label); });
}

detail::AssetResponse HeadlessBackend::request_asset(const std::string& path) {
  detail::AssetResponse out;
  auto shared = shared_;
  on_ui([&] { out = shared->host->on_asset_request(path); });
  return out;
}

std::optional<TrayConfig> HeadlessBackend::tray(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->trays.find(id);
  if (it == shared_->trays.end()) return std::nullopt;
  return it->second.config;
}

// The sink is copied under the lock and called after its release, because a menu handler may well
// change the tray and lock again. An unknown id is ignored, and the item is not checked against
// the menu.
void HeadlessBackend::click_tray_menu(const std::string& id, const std::string& item) {
  auto shared = shared_;
  on_ui([shared, id, item] {
    std::function<void(const MenuEvent&)> sink;
    {
      std::lock_guard lock(shared->mutex);
      auto it = shared->trays.find(id);
      if (it == shared->trays.end()) return;
      sink = it->second.sinks.on_menu;
    }
    if (sink) sink(MenuEvent{item});
  });
}

void HeadlessBackend::fire_tray_icon_event(const std::string& id, TrayIconEvent event) {
  auto shared = shared_;
  on_ui([shared, id, event] {
    std::function<void(const TrayIconEvent&)> sink;
    {
      std::lock_guard lock(shared->mutex);
      auto it = shared->trays.find(id);
      if (it == shared->trays.end()) return;
      sink = it->second.sinks.on_icon;
    }
    if (sink) sink(event);
  });
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(shared_->mutex);
  shared_->monitors = std::move(monitors);
}

// ---- LoopThread

LoopThread::LoopThread(App& app, RunHandler handler) : app_(app) {
  auto ready = std::make_shared<std::promise<void>>();
  auto ready_future = ready->get_future();
  // A promise can be set only once. The flag lets the Ready event and the end of the loop both
  // try, and only the first succeeds.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  result_ = code_.get_future().share();
  thread_ = std::thread([this, handler, ready, fired] {
    int code = app_.run_return([handler, ready, fired](AppHandle& h, RunEvent& e) {
      if (handler) handler(h, e);
      if (e.kind == RunEvent::Kind::Ready && !fired->exchange(true)) ready->set_value();
    });
    if (!fired->exchange(true)) ready->set_value();
    code_.set_value(code);
  });
  ready_future.wait();
}

// Asks the application to exit only if its loop has not finished, then waits for the thread.
// `app_` is a reference, so the App must outlive this object.
LoopThread::~LoopThread() {
  if (!joined_) {
    if (result_.wait_for(0s) != std::future_status::ready) app_.handle().exit(0);
    join();
  }
}

// Waits for the loop to end without asking it to. The shared future keeps the exit code, so a
// second call returns the same value.
int LoopThread::join() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  return result_.get();
}

Context test_context(std::vector<WindowConfig> windows, std::set<std::string, std::less<>> commands,
                     std::span<const Asset> assets) {
  Context ctx;
  ctx.package = {"app.test", "Test", "1.0.0"};
  ctx.capability.identifier = "default";
  // Labels are collected before `windows` is moved into the context; the other order would leave
  // the capability with no windows.
  for (const auto& w : windows) ctx.capability.windows.push_back(w.label);
  ctx.capability.commands = std::move(commands);
  ctx.windows = std::move(windows);
  ctx.assets = AssetTable(assets);
  return ctx;
}

}  // namespace appshell::testing
