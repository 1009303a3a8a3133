/*
 * Carries an application through its life on one UI thread: building, plugin set-up, windows, the
 * loop, exit and teardown. Other threads hand work over as closures through post(), which wakes
 * the backend, and drain() runs them in order; the window and tray maps are used without a lock,
 * while the queue, labels, listeners and channels each have a mutex. An event goes from emit()
 * through that queue to native handlers or, as JSON, to a page. An accepted exit request stops the
 * loop, then run() drains what is left, dispatches Exit and cleans up. App shuts the shared state
 * down before letting go of it, since handles elsewhere may live longer.
 */
#include <spawn.h>
#include <unistd.h>

#include <cstdio>

#include "app_inner.hpp"
#include "appshell/assets.hpp"
#include "bootstrap_js.hpp"
#include "platform/current_process.hpp"

extern char** environ;

namespace appshell {

namespace detail {

// Invalid UTF-8 in a string is written as the replacement character; the library's default would
// throw here, and a reply or event would be lost over one bad byte.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string ok_envelope(const Json& value) { return dump_json(Json{{"ok", true}, {"value", value}}); }

// Json objects keep their keys sorted, so an error "x" becomes {"error":"x","ok":false}; readers
// must go by key, not by position.
std::string error_envelope(const Json& error) { return dump_json(Json{{"ok", false}, {"error", error}}); }

// The cast lets a const handle give out a mutable manager, which does its own locking.
StateManager& state_manager(const AppInner& inner) { return const_cast<AppInner&>(inner).states; }

std::string url_origin(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  for (std::size_t i = 0; i < sep; ++i) {
    char c = url[i];
    // A scheme starts with a letter; digits, '+', '-' and '.' count only from the second character
    // on.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  auto rest = url.substr(sep + 3);
  // Without a path, query or fragment this is npos, and substr then takes the whole rest as the
  // authority.
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  // User information would put text other than the host at the front of the authority, and some
  // URL parsers read a backslash as a slash; either could make this result differ from the host
  // really loaded.
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.find('\\') != std::string_view::npos)
    return {};
  std::string origin(url.substr(0, sep + 3));
  origin.append(authority);
  for (auto& c : origin) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return origin;
}

// Runs code of the application or a plugin; nothing it throws may cross into
// the toolkit's C frames, so a failure is reported and swallowed here.
void guarded(const char* what, const std::function<void()>& fn) {
  try {
    // An empty fn throws std::bad_function_call and is reported like any other failure.
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[appshell] %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[appshell] %s failed\n", what);
  }
}

namespace {
// The origin has no trailing slash so that it equals what url_origin() returns; the base has one
// so that a relative path can be appended.
constexpr const char* kAppOrigin = "tq://localhost";
constexpr const char* kAppBase = "tq://localhost/";

bool log_debug() {
  const char* v = std::getenv("APPSHELL_LOG");
  return v && std::string_view(v) == "debug";
}
}  // namespace

// ------------------------------------------------------------------ AppInner

AppInner::AppInner(Context ctx, std::unique_ptr<Backend> b, std::size_t task_workers)
    : context(std::move(ctx)), backend(std::move(b)), runtime(std::make_unique<Runtime>(task_workers)) {
  // The building thread counts as the UI thread until run() sets it again, so an exit asked for
  // during building is handled at once instead of queued.
  set_ui_thread();
}

AppInner::~AppInner() {
  // Replies are the UI thread's to release; those kept after the owner's
  // shut_down() are left when the last handle goes on another thread.
  if (!on_ui_thread()) {
    // Moving each pointer into a heap object that is never deleted keeps its count above zero, so
    // the closure and its captures are not destroyed on this thread.
    for (auto& reply : unanswered_) new std::shared_ptr<std::function<void(std::string)>>(std::move(reply));  // NOLINT: deliberately leaked
    unanswered_.clear();
  }
  shut_down();
}

// Parks a reply so that the calling thread does not drop the last reference; shut_down() releases
// it. This works even after post() has begun to refuse.
void AppInner::keep_unanswered(std::shared_ptr<std::function<void(std::string)>> reply) {
  std::lock_guard lock(queue_mutex_);
  unanswered_.push_back(std::move(reply));
}

// Releases everything without sending Exit or asking windows to destroy themselves, unlike
// cleanup(). It can follow cleanup() or an earlier call, as the containers are then already empty.
void AppInner::shut_down() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    // Refusing and emptying happen under one lock, so no closure can slip into the queue between
    // the two and stay there.
    accepting_ = false;
    dropped.swap(queue_);
  }
  // Outside the lock: a dropped closure may hold a call that answers itself
  // as it goes. A worker waiting for one of them is released with an error.
  dropped.clear();
  // Tasks finish while everything they may use is still there; posts now
  // fail, so none of them waits for this thread.
  if (runtime) runtime->shutdown();
  // Taken only after the tasks have ended, because a task may still park a reply until then. The
  // swap lets the replies be destroyed outside the lock.
  std::vector<std::shared_ptr<std::function<void(std::string)>>> unanswered;
  {
    std::lock_guard lock(queue_mutex_);
    unanswered.swap(unanswered_);
  }
  unanswered.clear();
  trays_.clear();
  for (auto& [label, entry] : windows_) entry.native.reset();
  windows_.clear();
  destroyed_.clear();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  {
    std::lock_guard lock(events_mutex_);
    listeners_.clear();
  }
  while (!plugins.empty()) plugins.pop_back();
  // From here on create_window() and create_tray() refuse.
  phase_ = Phase::Ended;
}

// Queues fn for the UI thread from any thread. Success means queued, not run: shut_down() and
// cleanup() drop whatever is still waiting. On failure fn is destroyed without having run.
Status AppInner::post(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!accepting_) return Error("the application has ended");
    queue_.push_back(std::move(fn));
  }
  // Called after the lock is released, since drain() takes the same mutex.
  backend->wake();
  return {};
}

void AppInner::drain() {
  // Run what is queued now; closures queued meanwhile wait for the next wake.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
  }
  while (!batch.empty()) {
    // Taken out of the batch before it runs, so each closure and its captures are gone before the
    // next one starts.
    auto fn = std::move(batch.front());
    batch.pop_front();
    guarded("a queued call", fn);
  }
  // Windows parked by on_window_event() are released here, when no closure of the batch can still
  // be using them.
  destroyed_.clear();
}

// Initialises plugins in order of registration and stops at the first failure; those already
// initialised stay in the list and are released when the application shuts down.
Status AppInner::init_plugins() {
  AppHandle app = handle();
  for (auto& plugin : plugins) {
    auto name = plugin->name();
    // A plugin without an entry gets null, as do all plugins when the configuration is not an
    // object.
    Json config = context.plugins.is_object() && context.plugins.contains(name) ? context.plugins[name] : Json(nullptr);
    if (auto st = plugin->init(app, config); !st)
      return Error("plugin " + name + " failed to initialise: " + st.error().message);
  }
  return {};
}

// Windows marked not to be created are skipped and can be made later. The first failure ends the
// start; windows made before it are released by the shutdown in App's destructor.
Status AppInner::create_initial_windows() {
  for (const auto& config : context.windows) {
    if (!config.create) continue;
    if (auto w = create_window(config); !w) return w.error();
  }
  return {};
}

std::string AppInner::page_url(const std::string& path) const {
  std::string base = context.dev_url ? *context.dev_url : std::string(kAppBase);
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string_view p(path);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return base + std::string(p);
}

bool AppInner::is_app_url(std::string_view url) const {
  auto origin = url_origin(url);
  // Returning here also keeps an unreadable URL from matching a development URL that has no usable
  // origin either.
  if (origin.empty()) return false;
  if (origin == kAppOrigin) return true;
  return context.dev_url && origin == url_origin(*context.dev_url);
}

// The pointer is good only until the entry is erased. A handler may close the window, so look it
// up again after running one.
AppInner::WindowEntry* AppInner::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

// A copy in creation order. Labels are kept apart from windows_ so that other threads can ask for
// them without touching the UI thread's map; cleanup() relies on the order.
std::vector<std::string> AppInner::labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

bool AppInner::has_window(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

// Creates the native window first and registers it only on success, so a failure leaves no trace.
// The label must be unique among open windows and is free again once the window is destroyed.
Result<WebviewWindow> AppInner::create_window(WindowConfig config) {
  if (phase_ == Phase::Exiting || phase_ == Phase::Ended) return Error("the application is ending");
  if (windows_.count(config.label)) return Error("a window with label \"" + config.label + "\" already exists");
  WindowSetup setup;
  setup.url = page_url(config.url);
  std::string script(kBootstrapJs);
  const std::string placeholder = "__APPSHELL_LABEL__";
  // The label goes in as a quoted JSON string, so main becomes "main" with its quotes, and a quote
  // or backslash inside a label cannot break the script.
  const std::string label_json = dump_json(Json(config.label));
  // The search resumes behind the inserted text; a label that contains the placeholder would
  // otherwise be replaced again without end.
  for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + label_json.size()))
    script.replace(at, placeholder.size(), label_json);
  setup.bootstrap_script = std::move(script);
  setup.script_origins.push_back(std::string(kAppOrigin) + "/*");
  if (context.dev_url) setup.script_origins.push_back(url_origin(*context.dev_url) + "/*");

  auto native = backend->create_window(config.label, config, setup);
  if (!native) return native.error();
  // Copied first because config is moved into the entry on the next line.
  std::string label = config.label;
  // Until this entry exists, on_window_event() ignores events for the label, including those
  // reported during creation.
  windows_.emplace(label, WindowEntry{std::move(config), std::move(*native), {}});
  {
    std::lock_guard lock(labels_mutex_);
    labels_.push_back(label);
  }
  return WebviewWindow(weak_from_this(), label);
}

// Takes the same path as a close reported by the backend: handlers may prevent it, otherwise the
// window is destroyed.
void AppInner::close_requested(const std::string& label) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  on_window_event(label, event);
}

// ---- events

Status AppInner::emit(const EventTarget& target, std::string name, Json payload) {
  // Checked on the calling thread, so the caller learns of a bad name directly instead of the
  // event vanishing in the queue.
  if (!is_valid_event_name(name)) return Error("invalid event name: " + dump_json(Json(name)));
  // The queue belongs to this object; a strong reference inside a queued closure would form a
  // cycle.
  std::weak_ptr<AppInner> weak = weak_from_this();
  return post([weak, target, name = std::move(name), payload = std::move(payload)] {
    auto self = weak.lock();
    if (!self) return;
    // Listeners are matched when the closure runs, not when emit() is called, and copied so that
    // handlers run outside the lock and may add or remove listeners. One removed by an earlier
    // handler still receives this event.
    std::vector<Listener> matching;
    {
      std::lock_guard lock(self->events_mutex_);
      for (const auto& l : self->listeners_)
        if (l.name == name && l.target.matches(target)) matching.push_back(l);
    }
    for (const auto& l : matching) {
      if (l.native) {
        guarded("an event listener", [&] { (*l.native)(Event{name, l.id, payload}); });
      } else if (auto* window = self->find_window(*l.page_label)) {
        // The page finds its function by the callback number; a listener with id 3 and callback 7
        // gets {"callback":7,"payload":{"event":...,"id":3,"payload":...}}. If its window has
        // gone, the message is dropped.
        Json message{{"callback", l.callback}, {"payload", {{"event", name}, {"id", l.id}, {"payload", payload}}}};
        window->native->deliver(dump_json(message));
      }
    }
  });
}

// Native and page listeners draw ids from one counter, so an id names a single listener of either
// kind. The handler is held by a shared pointer, which keeps it alive in emit()'s copies after
// removal.
EventId AppInner::add_native_listener(std::string name, EventTarget target, EventHandler handler) {
  std::lock_guard lock(events_mutex_);
  EventId id = next_listener_++;
  listeners_.push_back(
      Listener{id, std::move(name), std::move(target), std::nullopt, 0, std::make_shared<EventHandler>(std::move(handler))});
  return id;
}

// Stores a label and callback number with a null handler; the null handler is what sends emit()
// down the page branch.
EventId AppInner::add_page_listener(std::string name, EventTarget target, std::string label, std::uint64_t callback) {
  std::lock_guard lock(events_mutex_);
  EventId id = next_listener_++;
  listeners_.push_back(Listener{id, std::move(name), std::move(target), std::move(label), callback, nullptr});
  return id;
}

// With only_label set, just a listener of that page is removed: native ones carry no label and
// stay, as do those of other pages. An unknown id changes nothing.
void AppInner::remove_listener(EventId id, const std::string* only_label) {
  std::lock_guard lock(events_mutex_);
  std::erase_if(listeners_, [&](const Listener& l) {
    if (l.id != id) return false;
    if (only_label) return l.page_label && *l.page_label == *only_label;
    return true;
  });
}

// ---- channels

std::shared_ptr<AppInner::ChannelSequence> AppInner::channel_sequence(const std::string& label, std::uint64_t callback) {
  std::lock_guard lock(channels_mutex_);
  // The first request for a pair makes the sequence and later ones share it, until the page
  // reloads or the window is destroyed. Holders of the old pointer keep it, while a new request
  // starts afresh.
  auto& seq = channels_[{label, callback}];
  if (!seq) seq = std::make_shared<ChannelSequence>();
  return seq;
}

// The window is looked up when the closure runs; if it has closed by then the message is dropped,
// although this call reported success.
Status AppInner::deliver_to_page(const std::string& label, std::string message) {
  std::weak_ptr<AppInner> weak = weak_from_this();
  return post([weak, label, message = std::move(message)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto* window = self->find_window(label)) window->native->deliver(message);
  });
}

// ---- tray

Result<TrayIcon> AppInner::create_tray(TrayConfig config, MenuEventHandler on_menu, TrayIconEventHandler on_icon) {
  if (phase_ == Phase::Exiting || phase_ == Phase::Ended) return Error("the application is ending");
  std::weak_ptr<AppInner> weak = weak_from_this();
  std::string id = config.id;
  TraySinks sinks;
  // The sinks find handlers by id at each event instead of holding them, so a removed icon's late
  // events do nothing and a replaced one's reach the new handlers.
  sinks.on_menu = [weak, id](const MenuEvent& e) {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->trays_.find(id);
    if (it == self->trays_.end() || !it->second.on_menu) return;
    auto handler = it->second.on_menu;  // a handler may replace the tray
    AppHandle app = self->handle();
    guarded("a tray menu handler", [&] { handler(app, e); });
  };
  sinks.on_icon = [weak, id](const TrayIconEvent& e) {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->trays_.find(id);
    if (it == self->trays_.end() || !it->second.on_icon) return;
    auto handler = it->second.on_icon;
    AppHandle app = self->handle();
    // The event is copied because the incoming one is const; its id is then set here, so a backend
    // need not fill it in.
    TrayIconEvent event = e;
    event.id = id;
    guarded("a tray icon handler", [&] { handler(app, event); });
  };
  // The old icon goes before the new one is made, so a failed replacement leaves no icon under
  // this id.
  trays_.erase(id);
  auto native = backend->create_tray(config, std::move(sinks));
  if (!native) return native.error();
  trays_[id] = TrayEntry{std::move(*native), std::move(on_menu), std::move(on_icon)};
  return TrayIcon(weak, id);
}

TrayBackend* AppInner::find_tray(const std::string& id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.native.get();
}

void AppInner::remove_tray(const std::string& id) { trays_.erase(id); }

// ---- run

void AppInner::dispatch_run_event(RunEvent& event) {
  AppHandle app = handle();
  if (run_handler_) guarded("the run event handler", [&] { run_handler_(app, event); });
  for (auto& plugin : plugins) guarded("a plugin's run event handler", [&] { plugin->on_run_event(app, event); });
}

int AppInner::run(RunHandler handler, App& app) {
  // The loop may run on another thread than the one that built the application.
  set_ui_thread();
  run_handler_ = std::move(handler);
  phase_ = Phase::Running;
  // Read before the start-up closure, which may itself ask to exit. In that case this stays false:
  // Ready is still queued, the loop is skipped, and the drain below runs Ready before Exit is
  // dispatched.
  const bool ended_before_run = quit_requested_;
  if (setup && !ended_before_run) {
    Status st;
    try {
      st = setup(app);
    } catch (const std::exception& e) {
      st = Error(e.what());
    } catch (...) {
      st = Error("the start-up closure failed");
    }
    if (!st) {
      std::fprintf(stderr, "Failed to setup app: %s\n", st.error().message.c_str());
      std::fflush(stderr);
      // A failed start-up cleans up without Ready or Exit being dispatched.
      phase_ = Phase::Exiting;
      cleanup();
      return 101;
    }
  }
  std::weak_ptr<AppInner> weak = weak_from_this();
  if (!ended_before_run) {
    (void)post([weak] {
      if (auto self = weak.lock()) {
        RunEvent ready;
        ready.kind = RunEvent::Kind::Ready;
        self->dispatch_run_event(ready);
      }
    });
  }
  if (!quit_requested_) {
    loop_running_ = true;
    backend->run_loop();
    loop_running_ = false;
  }
  // Set before the last drain, so closures still queued cannot open new windows or trays.
  phase_ = Phase::Exiting;
  drain();  // what was queued before the loop stopped (replies, deliveries)
  RunEvent exit;
  exit.kind = RunEvent::Kind::Exit;
  exit.code = exit_code_;
  // Set before dispatching, so that losing the display during or after the exit handlers does not
  // deliver Exit a second time.
  exit_dispatched_ = true;
  dispatch_run_event(exit);
  cleanup();
  return exit_code_;
}

void AppInner::on_display_lost() {
  std::fprintf(stderr, "[appshell] lost the connection to the display; exiting\n");
  std::fflush(stderr);
  // The process ends right after this: the handlers hear Exit (code 1) so that
  // what they stop at exit (side programs above all) is stopped now. Windows,
  // trays and plugins are not released: that would talk to the display.
  if (phase_ != Phase::Running && phase_ != Phase::Exiting) return;
  if (exit_dispatched_) return;
  exit_dispatched_ = true;
  phase_ = Phase::Exiting;
  RunEvent exit;
  exit.kind = RunEvent::Kind::Exit;
  exit.code = 1;
  dispatch_run_event(exit);
}

// The first accepted request wins: after exit(3), a restart() changes neither the code nor the
// restart flag. A prevented request leaves no trace, so a later one is asked afresh.
void AppInner::request_exit(int code, bool restart) {
  if (exiting_) return;
  if (phase_ == Phase::Building) {
    // Asked for before run (the session ended while the application was
    // being built): nothing can prevent it yet; run ends at once, before the
    // start-up closure, with Exit still delivered.
    exiting_ = true;
    exit_code_ = code;
    restart_requested_ = restart;
    quit_requested_ = true;
    return;
  }
  if (phase_ != Phase::Running) return;
  RunEvent event;
  event.kind = RunEvent::Kind::ExitRequested;
  event.code = code;
  dispatch_run_event(event);
  if (event.exit_prevented()) return;
  exiting_ = true;
  exit_code_ = code;
  restart_requested_ = restart;
  quit_requested_ = true;
  // Before the loop has started there is nothing to stop; run() sees quit_requested_ and skips it.
  if (loop_running_) backend->quit_loop();
}

// The orderly end after run(): windows are asked to destroy themselves so that their handlers
// still hear of it, which shut_down() does not do.
void AppInner::cleanup() {
  trays_.clear();
  // Windows go in reverse order of creation; their own handlers see Destroyed.
  auto order = labels();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // Looked up each time, since a handler of one window may already have closed another.
    if (auto* entry = find_window(*it)) entry->native->destroy();
  }
  windows_.clear();
  destroyed_.clear();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  {
    std::lock_guard lock(events_mutex_);
    listeners_.clear();
  }
  // Plugins last, in reverse order of registration (an instance lock is
  // released here, before any restart).
  while (!plugins.empty()) plugins.pop_back();
  // The queue closes only now, so handlers and plugins may still post without an error while they
  // are torn down, but those closures are dropped unrun.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    accepting_ = false;
    dropped.swap(queue_);
  }
  dropped.clear();  // outside the lock, as in shut_down()
  phase_ = Phase::Ended;
}

// ---- backend host

void AppInner::on_window_event(const std::string& label, WindowEvent& event) {
  // The window's own handlers see the event first, then the run handler and plugins, then the page
  // through the queue; only after that does the built-in reaction to CloseRequested or Destroyed
  // follow.
  auto* entry = find_window(label);
  if (!entry) return;
  // Copy: a handler may add handlers.
  auto handlers = entry->handlers;
  for (auto& h : handlers) guarded("a window event handler", [&] { h(event); });
  if (phase_ == Phase::Running) {
    RunEvent run_event;
    run_event.kind = RunEvent::Kind::WindowEvent;
    run_event.label = label;
    // Points at the caller's event, so a run handler can prevent the close too. It is valid only
    // during this dispatch and must not be kept.
    run_event.window_event = &event;
    dispatch_run_event(run_event);
    dispatch_window_event_to_page(label, event);
  }
  if (event.kind == WindowEvent::Kind::CloseRequested && !event.close_prevented()) {
    // A handler may have closed the window already, so the earlier entry pointer must not be used
    // here.
    if (auto* again = find_window(label)) again->native->destroy();
    return;
  }
  if (event.kind == WindowEvent::Kind::Destroyed) {
    auto it = windows_.find(label);
    if (it != windows_.end()) {
      // The native window may be the one reporting this event, with its code still on the stack,
      // so it is parked and released at the end of the next drain().
      destroyed_.push_back(std::move(it->second.native));
      windows_.erase(it);
    }
    {
      std::lock_guard lock(labels_mutex_);
      std::erase(labels_, label);
    }
    {
      std::lock_guard lock(events_mutex_);
      // The queued Destroyed event is matched against listeners later, so the window's own page no
      // longer gets it; native listeners and other pages can.
      std::erase_if(listeners_, [&](const Listener& l) { return l.page_label && *l.page_label == label; });
    }
    std::lock_guard lock(channels_mutex_);
    std::erase_if(channels_, [&](const auto& kv) { return kv.first.first == label; });
  }
}

// Turns a window event into a named event aimed at that window. emit() only queues it, so pages
// hear of it after the native handlers and cannot prevent a close from here. A refused post is
// ignored, as the application has then ended.
void AppInner::dispatch_window_event_to_page(const std::string& label, const WindowEvent& event) {
  using K = WindowEvent::Kind;
  namespace we = window_events;
  auto target = EventTarget::window(label);
  switch (event.kind) {
    case K::Focused:
      (void)emit(target, event.focused ? we::kFocus : we::kBlur, nullptr);
      break;
    case K::Moved:
      (void)emit(target, we::kMoved, to_json(event.position));
      break;
    case K::Resized:
      (void)emit(target, we::kResized, to_json(event.size));
      break;
    case K::ScaleFactorChanged:
      (void)emit(target, we::kScaleChanged, Json{{"scaleFactor", event.scale_factor}});
      break;
    case K::CloseRequested:
      (void)emit(target, we::kCloseRequested, nullptr);
      break;
    case K::Destroyed:
      (void)emit(target, we::kDestroyed, nullptr);
      break;
    case K::DragDrop: {
      // Paths are added for Enter and Drop only; Over carries just the position, and Leave
      // replaces the whole payload with null.
      Json payload{{"position", to_json(event.position)}};
      const char* name = we::kDragLeave;
      switch (event.drag) {
        case WindowEvent::DragKind::Enter:
          name = we::kDragEnter;
          payload["paths"] = event.paths;
          break;
        case WindowEvent::DragKind::Over:
          name = we::kDragOver;
          break;
        case WindowEvent::DragKind::Drop:
          name = we::kDragDrop;
          payload["paths"] = event.paths;
          break;
        case WindowEvent::DragKind::Leave:
          payload = nullptr;
          break;
      }
      (void)emit(target, name, payload);
      break;
    }
  }
}

// Callback numbers belong to the page that registered them. Its listeners and channels go before
// the plugins' hooks run, so nothing is sent to functions that the new page does not have.
void AppInner::on_page_load_started(const std::string& label) {
  {
    std::lock_guard lock(events_mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.page_label && *l.page_label == label; });
  }
  {
    std::lock_guard lock(channels_mutex_);
    std::erase_if(channels_, [&](const auto& kv) { return kv.first.first == label; });
  }
  // A load reported before create_window() has registered the window runs no hooks.
  if (!find_window(label)) return;
  WebviewWindow window(weak_from_this(), label);
  for (auto& plugin : plugins) guarded("a plugin's page hook", [&] { plugin->on_webview_ready(window); });
}

// Allows the application's own origins and exactly "about:blank". The log names the window but
// leaves out the refused URL.
bool AppInner::allow_navigation(const std::string& label, const std::string& url) {
  if (is_app_url(url) || url == "about:blank") return true;
  std::fprintf(stderr, "[appshell] navigation refused window=%s\n", label.c_str());
  return false;
}

AssetResponse AppInner::on_asset_request(const std::string& path) {
  AssetResponse response;
  auto resolved = resolve_asset(context.assets, path);
  if (!resolved.asset) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
    return response;
  }
  if (resolved.fallback && log_debug())
    std::fprintf(stderr, "[appshell] asset fallback to /index.html path=%s\n", path.c_str());
  auto bytes = decompress_asset(*resolved.asset);
  if (!bytes) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = bytes.error().message;
    return response;
  }
  // Must come before the move below, since the type is worked out from the bytes as well as the
  // key.
  response.content_type = content_type_for(resolved.asset->key, *bytes);
  response.body = std::move(*bytes);
  if (context.content_security_policy)
    response.headers.emplace_back("Content-Security-Policy", *context.content_security_policy);
  return response;
}

}  // namespace detail

// ------------------------------------------------------------------ Plugin

Status Plugin::init(AppHandle&, const Json&) { return {}; }
bool Plugin::handle(Invoke&, std::string_view) { return false; }
void Plugin::on_run_event(AppHandle&, RunEvent&) {}
void Plugin::on_webview_ready(WebviewWindow&) {}

// ------------------------------------------------------------------ AppHandle

AppHandle::AppHandle(std::shared_ptr<detail::AppInner> inner) : inner_(std::move(inner)) {}

StateManager& AppHandle::states() const { return detail::state_manager(*inner_); }

// Asks the locked label list, so any thread may call it. The window can close right afterwards, so
// a returned handle does not prove that it is still open.
std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  if (!inner_->has_window(label)) return std::nullopt;
  return WebviewWindow(inner_, std::string(label));
}

std::vector<WebviewWindow> AppHandle::webview_windows() const {
  std::vector<WebviewWindow> out;
  for (auto& label : inner_->labels()) out.emplace_back(inner_, label);
  return out;
}

// On the UI thread the request is handled before this returns; from elsewhere it is queued. A
// failed post is ignored because the application has already ended.
void AppHandle::exit(int code) const {
  std::weak_ptr<detail::AppInner> weak = inner_;
  auto fn = [weak, code] {
    if (auto self = weak.lock()) self->request_exit(code, false);
  };
  if (inner_->on_ui_thread()) fn();
  else (void)inner_->post(fn);
}

// Requests an exit with code 0 and sets the restart flag. Only App::run() acts on that flag; after
// run_return() the program is not started again here.
void AppHandle::restart() const {
  std::weak_ptr<detail::AppInner> weak = inner_;
  auto fn = [weak] {
    if (auto self = weak.lock()) self->request_exit(0, true);
  };
  if (inner_->on_ui_thread()) fn();
  else (void)inner_->post(fn);
}

// On the UI thread fn runs at once, ahead of anything queued, and its exceptions reach the caller.
// A queued fn has its exceptions caught and logged by drain().
Status AppHandle::run_on_main_thread(std::function<void()> fn) const {
  if (inner_->on_ui_thread()) {
    fn();
    return {};
  }
  return inner_->post(std::move(fn));
}

bool AppHandle::on_main_thread() const { return inner_->on_ui_thread(); }

Status AppHandle::emit(std::string_view event, const Json& payload) const {
  return inner_->emit(EventTarget::any(), std::string(event), payload);
}

Status AppHandle::emit_to(const EventTarget& target, std::string_view event, const Json& payload) const {
  return inner_->emit(target, std::string(event), payload);
}

Result<EventId> AppHandle::listen(std::string_view event, EventHandler handler, EventTarget target) const {
  // The same check as in emit(), so nobody can listen for a name that could never be sent.
  if (!is_valid_event_name(event)) return Error("invalid event name: " + detail::dump_json(Json(std::string(event))));
  return inner_->add_native_listener(std::string(event), std::move(target), std::move(handler));
}

void AppHandle::unlisten(EventId id) const { inner_->remove_listener(id, nullptr); }

const PackageInfo& AppHandle::package_info() const { return inner_->context.package; }

// Returns a copy, or null when the plugin has no entry.
Json AppHandle::plugin_config(std::string_view plugin) const {
  const Json& plugins = inner_->context.plugins;
  if (!plugins.is_object()) return nullptr;
  auto it = plugins.find(std::string(plugin));
  return it == plugins.end() ? Json(nullptr) : *it;
}

const Context& AppHandle::context() const { return inner_->context; }

Runtime& AppHandle::runtime() const { return *inner_->runtime; }

// ------------------------------------------------------------------ App

App::App(std::shared_ptr<detail::AppInner> inner) : inner_(std::move(inner)) {}
// The moved-from object holds no application, which is why the destructor and the assignment test
// inner_.
App::App(App&&) noexcept = default;

// The application held so far is shut down before it is replaced, for the same reason as in the
// destructor.
App& App::operator=(App&& other) noexcept {
  if (this != &other) {
    if (inner_) inner_->shut_down();
    inner_ = std::move(other.inner_);
  }
  return *this;
}

// Handles elsewhere (a task's copy, a reply on its way) may outlive this
// object; shutting down first makes sure none of them is left on a worker
// thread to release the application last.
App::~App() {
  if (inner_) inner_->shut_down();
}

AppHandle App::handle() const { return AppHandle(inner_); }

int App::run_return(RunHandler handler) { return inner_->run(std::move(handler), *this); }

namespace {

// Starts this program again, detached, with the arguments it was started with.
void start_again() {
  std::vector<std::string> args = platform::current_arguments();
  if (args.empty()) return;
  // These pointers refer into the strings of args, which must stay alive and unchanged until the
  // spawn returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the new process from this one's terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // The path names the running binary itself, whatever the first argument says. The call returns
  // an error number instead of setting errno.
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, argv.data(), environ) != 0)
    std::fprintf(stderr, "[appshell] restart failed to start the program again\n");
  posix_spawnattr_destroy(&attr);
}

}  // namespace

// Does not return. Clean-up is complete when the new process starts, so it does not meet resources
// still held by this one's plugins. std::exit leaves the caller's local objects undestroyed.
void App::run(RunHandler handler) {
  int code = run_return(std::move(handler));
  if (inner_->restart_requested()) start_again();
  std::fflush(nullptr);
  std::exit(code);
}

// ------------------------------------------------------------------ Builder

Builder::Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}

Builder& Builder::task_workers(std::size_t n) {
  task_workers_ = n;
  return *this;
}

// Builds in a fixed order: backend, managed state, plugins, windows. Plugins can therefore look up
// state in init(), and they are initialised before the first window exists. The builder's plugins
// and handlers are moved out, so a second build would start without them.
Result<App> Builder::build_with_backend(Context context, std::unique_ptr<detail::Backend> backend) {
  if (!backend) return Error("no backend");
  auto inner = std::make_shared<detail::AppInner>(std::move(context), std::move(backend), task_workers_);
  inner->plugins = std::move(plugins_);
  inner->invoke_handler = std::move(invoke_handler_);
  inner->setup = std::move(setup_);
  // From here on the application is released through App, which shuts it
  // down first, also when building fails.
  App app(inner);
  if (Status st = inner->backend->init(*inner, inner->context); !st) return st.error();
  AppHandle handle(inner);
  for (auto& add : pending_state_) add(handle);
  if (Status st = inner->init_plugins(); !st) return st.error();
  if (Status st = inner->create_initial_windows(); !st) return st.error();
  // App can only be moved, so the local object is left empty and its destructor does not shut down
  // the application being returned.
  return app;
}

}  // namespace appshell
