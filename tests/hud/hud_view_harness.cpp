#include "hud_view_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <future>

#include <httplib.h>

#include "build_app_context.hpp"
#include "dispatcher.hpp"
#include "page_driver.hpp"

// X last: its macros (Success, Status, None) collide with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

extern char** environ;

namespace hud_e2e {

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ---- Standin ----

namespace {

constexpr int kEnginePort = 38420;

std::optional<Json> request(const std::string& method, const std::string& path, const Json& body) {
  httplib::Client client("127.0.0.1", kEnginePort);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(10, 0);
  const std::string text = body.is_null() ? std::string() : body.dump();
  auto send = [&]() -> httplib::Result {
    if (method == "POST") return client.Post(path, text, "application/json");
    if (method == "PUT") return client.Put(path, text, "application/json");
    if (method == "DELETE") return client.Delete(path);
    return client.Get(path);
  };
  auto r = send();
  if (!r || r->status < 200 || r->status > 299) return std::nullopt;
  // An empty 2xx body gives an engaged optional holding JSON null, so callers that test the
  // optional still see success. nullopt means no reply, a status outside 2xx or text that is not
  // JSON.
  if (r->body.empty()) return Json(nullptr);
  auto parsed = Json::parse(r->body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

std::unique_ptr<Standin> Standin::start(const std::string& main_js, std::string* why) {
  // The port is fixed, so an engine already running there would answer the later health checks in
  // place of the child started below.
  if (request("GET", "/api/health", nullptr)) {
    if (why) *why = "something already serves port 38420";
    return nullptr;
  }
  std::unique_ptr<Standin> s(new Standin());
  char tmpl[] = "/tmp/tq-hud-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) {
    if (why) *why = "no temporary folder";
    return nullptr;
  }
  s->data_ = tmpl;
  const std::string data_env = "TALVENQUIRREL_DATA_DIR=" + s->data_.string();
  std::vector<std::string> env_store;
  // The inherited setting is dropped before ours is added, since with two entries of one name the
  // child might read the old one. envp holds raw pointers into env_store, so it is filled only
  // after the last push_back.
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("TALVENQUIRREL_DATA_DIR=", 0) != 0) env_store.emplace_back(*e);
  }
  env_store.push_back(data_env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"node", main_js, "--serve", "--port", std::to_string(kEnginePort), "--test-control"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&s->pid_, "node", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (why) *why = "could not start node";
    return nullptr;
  }
  // On timeout s goes out of scope, and its destructor kills the child and removes its folder.
  for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
    if (request("GET", "/api/health", nullptr)) return s;
    std::this_thread::sleep_for(50ms);
  }
  if (why) *why = "the stand-in engine did not answer";
  return nullptr;
}

Standin::~Standin() {
  // pid_ is -1 until a spawn, and kill(-1) would signal every process this user may signal. The
  // wait after the kill reaps the child, so it is gone before its folder is removed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!data_.empty()) std::filesystem::remove_all(data_, ec);
}

std::optional<Json> Standin::call(const std::string& method, const std::string& path, const Json& body) {
  return request(method, path, body);
}

std::vector<Json> Standin::sent_frames() {
  auto r = call("GET", "/__standin/sent");
  std::vector<Json> out;
  if (r && (*r).contains("frames")) {
    for (const auto& f : (*r)["frames"]) out.push_back(f);
  }
  return out;
}

void Standin::clear_sent() { (void)call("DELETE", "/__standin/sent"); }

std::size_t Standin::sockets() {
  auto r = call("GET", "/__standin/sockets");
  return r && (*r).contains("clients") ? (*r)["clients"].size() : 0;
}

// ---- XWatch ----

XWatch::XWatch(std::uint64_t window) : window_(window) {
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  if (!d) return;
  int error_base = 0;
  // Without the Damage extension, -1 turns off both the damage object and the event test in
  // loop(); map and unmap are still recorded.
  if (!XDamageQueryExtension(d, &damage_event_, &error_base)) damage_event_ = -1;
  XSelectInput(d, static_cast<Window>(window), StructureNotifyMask);
  if (damage_event_ >= 0) damage_ = XDamageCreate(d, static_cast<Window>(window), XDamageReportNonEmpty);
  XFlush(d);
  thread_ = std::thread([this] { loop(); });
}

XWatch::~XWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The reader sees stop_ after at most about one 20 ms poll. It uses the same connection, so it
  // must end before the display is closed.
  if (thread_.joinable()) thread_.join();
  if (display_) {
    auto* d = static_cast<Display*>(display_);
    if (damage_) XDamageDestroy(d, damage_);
    XCloseDisplay(d);
  }
}

void XWatch::loop() {
  auto* d = static_cast<Display*>(display_);
  const int fd = ConnectionNumber(d);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    if (XPending(d) == 0) {
      pollfd p{fd, POLLIN, 0};
      (void)poll(&p, 1, 20);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // Taken before the mutex, so that a caller holding it cannot delay the recorded time.
    const double at = monotonic_ms();
    std::optional<Event::Kind> kind;
    if (e.type == MapNotify && e.xmap.window == static_cast<Window>(window_)) kind = Event::Map;
    else if (e.type == UnmapNotify && e.xunmap.window == static_cast<Window>(window_)) kind = Event::Unmap;
    else if (damage_event_ >= 0 && e.type == damage_event_ + XDamageNotify) {
      // With XDamageReportNonEmpty the server reports only the change from empty to non-empty
      // damage. Unless it is emptied here, no later paint is reported.
      XDamageSubtract(d, damage_, None, None);
      kind = Event::Damage;
    }
    if (!kind) continue;
    std::lock_guard lock(mutex_);
    events_.push_back({*kind, at});
    cv_.notify_all();
  }
}

std::vector<XWatch::Event> XWatch::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void XWatch::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::optional<double> XWatch::wait_for(Event::Kind kind, double after_ms, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  std::optional<double> found;
  // The predicate runs before the first wait, so an event already recorded returns at once. Events
  // are in arrival order: with maps at 100 and 250 and after_ms 200, the answer is 250.
  cv_.wait_for(lock, within, [&] {
    for (const auto& e : events_) {
      if (e.kind == kind && e.at_ms >= after_ms) {
        found = e.at_ms;
        return true;
      }
    }
    return false;
  });
  return found;
}

// ---- ShellWindows ----

appshell::WebviewWindow ShellWindows::window(const std::string& label) { return *app_.get_webview_window(label); }

void ShellWindows::on_ui(const std::function<void()>& fn) {
  std::promise<void> ran;
  auto status = app_.run_on_main_thread([&] {
    fn();
    ran.set_value();
  });
  // The lambda refers to locals of this call, so the wait keeps them alive until it has run. A
  // refused call is not waited for, as its promise would never be set.
  if (status.ok()) ran.get_future().wait();
}

std::uint64_t ShellWindows::xid(const std::string& label) {
  std::uint64_t id = 0;
  on_ui([&] {
    auto w = app_.get_webview_window(label);
    if (!w) return;
    auto native = w->native_handle();
    if (!native.ok()) return;
    // An unrealized widget has no GdkWindow and a window of another backend has no XID; both leave
    // id at 0.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native->gtk_window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) id = gdk_x11_window_get_xid(gdk);
  });
  return id;
}

Json ShellWindows::eval(const std::string& label, const std::string& body, const Json& args, std::chrono::milliseconds limit) {
  auto r = tq_test::eval_in_page(window(label), body, args, limit);
  if (!r.ok()) return Json{{"eval_error", r.error().message}};
  return *r;
}

bool ShellWindows::wait_page(const std::string& label, const std::string& body, const Json& expected,
                             std::chrono::milliseconds within) {
  for (auto until = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < until;) {
    // An evaluation error comes back as an object that differs from the expected value, so it just
    // leads to another try.
    if (eval(label, body) == expected) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool ShellWindows::screenshot(int x, int y, int width, int height, const std::filesystem::path& path) {
  bool saved = false;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  on_ui([&] {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, x, y, width, height);
    if (!pixbuf) return;
    saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != 0;
    g_object_unref(pixbuf);
  });
  return saved;
}

void run_shell(const std::function<void(ShellWindows&)>& scenario) {
  tq_test::ScratchDirs scratch("hud-view-e2e");
  auto ctx = build_app_context();
  if (!ctx.ok()) {
    std::fprintf(stderr, "no app context: %s\n", ctx.error().message.c_str());
    return;
  }
  appshell::Builder builder;
  builder.invoke_handler(shell::make_invoke_handler());
  auto app = builder.build(std::move(*ctx));
  if (!app.ok()) {
    std::fprintf(stderr, "app not built: %s\n", app.error().message.c_str());
    return;
  }
  (void)tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
    // A label without a window is skipped and the result of each wait is ignored, so a scenario
    // checks for itself that its page is up, as wait_hud_ready does.
    for (const char* label : {"main", "hud", "recording-control", "snap-guide"}) {
      if (auto w = handle.get_webview_window(label)) (void)tq_test::wait_for_bridge(*w);
    }
    ShellWindows shell(handle);
    scenario(shell);
  });
}

// A missing windowRuns attribute becomes NaN, and NaN >= 1 is false, so polling goes on until the
// count reaches 1.
bool wait_hud_ready(ShellWindows& shell) {
  return shell.wait_page("hud",
                         "const r = document.querySelector('[data-testid=hud-root]');"
                         "return !!r && Number(r.dataset.windowRuns) >= 1;",
                         true, 15s);
}

}  // namespace hud_e2e
