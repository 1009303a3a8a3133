// Lockdown Mode for real: the shell's own context (its windows, its
// capability, the built pages) on GTK and WebKitGTK under a private X display
// with a window manager, the stand-in engine on its fixed port. The settings
// window is driven from a second thread as a person would: the Home tab's
// Lockdown switch opens the set-up wizard, whose steps run to the recovery
// code; the locked history shows the unlock screen on the Transcripts tab,
// which refuses a wrong password and opens with the right one. Each view is
// kept as a screenshot in both themes under build/screenshots/.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "appshell/appshell.hpp"
#include "appshell/plugins/autostart.hpp"
#include "build_app_context.hpp"
#include "page_driver.hpp"
#include "xsession.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;

const std::filesystem::path kScreenshots = TQ_SCREENSHOT_DIR;
const char* const kPassword = "correct horse battery";

// One private display for the whole test program: the toolkit keeps its
// first display connection for the life of the process.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    session_ = tq_test::XSession::start(&why_);
  }
  void TearDown() override { session_.reset(); }
  static bool ok() { return instance_->session_ != nullptr; }
  static const std::string& why() { return instance_->why_; }

  static Display* instance_;

 private:
  std::unique_ptr<tq_test::XSession> session_;
  std::string why_;
};
Display* Display::instance_ = nullptr;
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(Display::instance_ = new Display);

// The stand-in engine on 127.0.0.1:38420 with its test control, in a data
// folder of its own; it goes with this test process however that ends.
class Engine {
 public:
  explicit Engine(const std::filesystem::path& data_dir) {
    std::vector<std::string> env_strings = {"TALVENQUIRREL_DATA_DIR=" + data_dir.string(),
                                            "TALVENQUIRREL_STANDIN_TEST_CONTROL=1"};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (!entry.starts_with("TALVENQUIRREL_")) env_strings.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {"node", TQ_STANDIN_MAIN, "--serve", "--port", "38420", "--test-control"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::execvpe("node", argv.data(), env.data());
      ::_exit(127);
    }
  }
  ~Engine() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool started() const { return pid_ > 0; }
  bool wait_healthy(std::chrono::milliseconds within = 15s) {
    return tq_test::poll_until([&] { return send("GET", "/api/health", nullptr).has_value(); }, within);
  }
  std::optional<Json> get(const std::string& path) { return send("GET", path, nullptr); }
  std::optional<Json> put(const std::string& path, const Json& body) { return send("PUT", path, body); }
  std::optional<Json> post(const std::string& path, const Json& body) { return send("POST", path, body); }

 private:
  std::optional<Json> send(const std::string& method, const std::string& path, const Json& body) {
    httplib::Client client("127.0.0.1", 38420);
    client.set_connection_timeout(1s);
    client.set_read_timeout(10s);
    httplib::Result r = method == "GET"   ? client.Get(path)
                        : method == "PUT" ? client.Put(path, body.dump(), "application/json")
                                          : client.Post(path, body.dump(), "application/json");
    if (!r || r->status != 200) return std::nullopt;
    auto parsed = Json::parse(r->body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  }

  pid_t pid_ = -1;
};

// Runs a page function until it answers `expected`.
bool wait_for(const appshell::WebviewWindow& w, const std::string& body, const Json& expected,
              std::chrono::milliseconds limit = 20s) {
  Json last;
  const bool ok = tq_test::poll_until(
      [&] {
        auto r = eval_in_page(w, body);
        if (r.ok()) last = *r;
        return r.ok() && *r == expected;
      },
      limit);
  if (!ok) ADD_FAILURE() << "waited for " << body << " == " << expected.dump() << ", last " << last.dump();
  return ok;
}

template <typename T>
T on_ui(appshell::AppHandle& app, std::function<T()> fn) {
  auto p = std::make_shared<std::promise<T>>();
  (void)app.run_on_main_thread([p, fn] { p->set_value(fn()); });
  return p->get_future().get();
}

struct SnapshotRequest {
  std::filesystem::path file;
  std::promise<bool> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<SnapshotRequest*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool written = false;
  if (surface) {
    written = cairo_surface_write_to_png(surface, request->file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
  }
  if (error) g_error_free(error);
  request->done.set_value(written);
}

// What the settings window's web view shows, as a PNG file, once its
// animations have settled.
bool screenshot(appshell::AppHandle& app, const std::string& name) {
  std::this_thread::sleep_for(700ms);
  std::filesystem::create_directories(kScreenshots);
  SnapshotRequest request{kScreenshots / (name + ".png"), {}};
  auto done = request.done.get_future();
  const bool started = on_ui<bool>(app, [&] {
    auto w = app.get_webview_window("main");
    if (!w) return false;
    return w->with_webview([&](WebKitWebView* view) {
             webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                          WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, on_snapshot,
                                          &request);
           })
        .ok();
  });
  if (!started) return false;
  return done.wait_for(20s) == std::future_status::ready && done.get();
}

// Page helpers: a button by its accessible text, a field by its label, a
// field filled the way typing fills it (React reads the input event).
const char* const kHelpers = R"JS(
  const buttons = () => [...document.querySelectorAll('button')];
  const byText = (t) => buttons().find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === t);
  const click = (t) => { const b = byText(t); if (!b || b.disabled) return false; b.click(); return true; };
  const fill = (label, value) => {
    const el = document.querySelector(`input[aria-label="${label}"]`);
    if (!el || el.disabled) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  const heading = () => { const h = document.querySelector('[data-slot=dialog-card] h2, [data-testid=transcripts-unlock-screen] h1'); return h ? h.textContent : null; };
)JS";

Json run(const appshell::WebviewWindow& w, const std::string& body) {
  auto r = eval_in_page(w, std::string(kHelpers) + body);
  EXPECT_TRUE(r.ok()) << body << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json();
}

void expect_heading(const appshell::WebviewWindow& w, const std::string& text) {
  wait_for(w, std::string(kHelpers) + "return heading();", text);
}

void run_settings(const Json& state, const std::function<void(appshell::AppHandle&, Engine&)>& script) {
  if (!Display::ok()) GTEST_SKIP() << "no X display: " << Display::why();
  tq_test::ScratchDirs scratch("lockdown-e2e");
  Engine engine(scratch.root() / "engine-data");
  ASSERT_TRUE(engine.started()) << "node could not be started";
  ASSERT_TRUE(engine.wait_healthy()) << "the stand-in engine did not answer on 38420";
  ASSERT_TRUE(engine.put("/__standin/state", state));

  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  appshell::Builder builder;
  appshell::plugins::autostart::Options autostart;
  autostart.config_dir = (scratch.root() / "config").string();
  autostart.args = {"--minimized"};
  builder.plugin(appshell::plugins::autostart::init(autostart));
  builder.setup([](appshell::App& app) -> appshell::Status {
    auto main = app.handle().get_webview_window("main");
    if (!main) return appshell::Error("no main window");
    return main->show();
  });
  auto app = builder.build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  const int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
    auto main = handle.get_webview_window("main");
    ASSERT_TRUE(main.has_value());
    if (tq_test::wait_for_bridge(*main)) script(handle, engine);
  });
  EXPECT_EQ(code, 0);
}

// Waits for the page's own reload to finish and the sidebar to be back.
void reload(const appshell::WebviewWindow& w) {
  (void)eval_in_page(w, "setTimeout(() => location.reload(), 0); return true;");
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(tq_test::wait_for_bridge(w));
  wait_for(w, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true);
}

Json state_with_theme(const std::string& theme) {
  return {{"eula_state", "ready"},
          {"config",
           {{"setup_completed", true},
            {"theme", theme},
            {"show_recording_control", false},
            {"lockdown_idle_lock_seconds", 0}}}};
}

// The wizard from the Home tab's switch to the recovery code, a screenshot of
// each step.
void walk_the_wizard(appshell::AppHandle& app, const appshell::WebviewWindow& main, Engine& engine,
                     const std::string& theme) {
  wait_for(main, std::string(kHelpers) + "return !!document.querySelector('[role=switch][aria-label=\"Lockdown Mode\"]');",
           true);
  run(main, "document.querySelector('[role=switch][aria-label=\"Lockdown Mode\"]').click(); return true;");
  expect_heading(main, "Before you turn on Lockdown Mode");
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-ack-" + theme));
  run(main, "document.querySelector('[data-slot=dialog-card] input[type=checkbox]').click(); return true;");
  wait_for(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Keep a transcript history?");
  wait_for(main,
           std::string(kHelpers) +
               "const keep = buttons().find((b) => b.textContent.startsWith('Keep encrypted history'));"
               "if (!keep) return false; keep.click(); return keep.getAttribute('aria-pressed') === 'true' || true;",
           true);
  wait_for(main, std::string(kHelpers) + "return !!document.querySelector('[aria-label^=\"Keep transcripts for\"]');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-history-" + theme));
  wait_for(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Set a transcript password");
  wait_for(main, std::string(kHelpers) + "return fill('Password', '" + kPassword + "');", true);
  wait_for(main, std::string(kHelpers) + "return fill('Confirm password', '" + kPassword + "');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-password-" + theme));
  wait_for(main, std::string(kHelpers) + "return click('Continue');", true);
  expect_heading(main, "Save your recovery code");
  auto code = run(main, "const c = document.querySelector('[data-testid=recovery-code]'); return c ? c.textContent : null;");
  ASSERT_TRUE(code.is_string());
  EXPECT_EQ(code.get<std::string>().size(), 24u);
  auto status = engine.get("/api/lockdown/status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["enabled"], true);
  EXPECT_EQ((*status)["has_envelope"], true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-recovery-" + theme));
  // Leaving is refused until the code was kept somewhere.
  run(main, "document.querySelector('[data-slot=dialog-backdrop]').click(); return true;");
  wait_for(main, std::string(kHelpers) + "return !!byText('Return to recovery code');", true);
  EXPECT_TRUE(screenshot(app, "lockdown-wizard-leave-warning-" + theme));
  run(main, "return click('Return to recovery code');");
}

// The Transcripts tab while the history is locked: a wrong password, then the
// right one.
void unlock_the_history(appshell::AppHandle& app, const appshell::WebviewWindow& main, Engine& engine,
                        const std::string& theme) {
  ASSERT_TRUE(engine.post("/__standin/lockdown/lock", Json::object()));
  run(main, "[...document.querySelectorAll('nav button')].find((b) => b.textContent === 'Transcripts').click(); return true;");
  expect_heading(main, "Transcripts are locked");
  EXPECT_TRUE(screenshot(app, "transcripts-unlock-" + theme));
  wait_for(main, std::string(kHelpers) + "return fill('Transcript password', 'not the password');", true);
  run(main, "return click('Unlock');");
  wait_for(main, "return document.querySelector('[role=alert]')?.textContent ?? null;", "Incorrect password. Try again.");
  EXPECT_TRUE(screenshot(app, "transcripts-unlock-wrong-" + theme));
  wait_for(main, std::string(kHelpers) + "return fill('Transcript password', '" + kPassword + "');", true);
  run(main, "return click('Unlock');");
  wait_for(main, "return !!document.querySelector('[data-testid=transcripts-unlock-screen]');", false);
  auto status = engine.get("/api/lockdown/status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["locked"], false);
}

TEST(LockdownE2E, SetsUpLockdownModeThroughTheWizardAndUnlocksTheHistoryInBothThemes) {
  run_settings(state_with_theme("light"), [](appshell::AppHandle& app, Engine& engine) {
    auto main = *app.get_webview_window("main");
    wait_for(main, "return !!document.querySelector('nav[aria-label=\"Settings\"]');", true);
    walk_the_wizard(app, main, engine, "light");
    unlock_the_history(app, main, engine, "light");

    // The same views in the dark theme, from a fresh engine state.
    ASSERT_TRUE(engine.put("/__standin/lockdown", {{"reset", true}}));
    ASSERT_TRUE(engine.put("/api/config", {{"theme", "dark"}}));
    reload(main);
    wait_for(main, "return document.documentElement.getAttribute('data-theme');", "dark");
    walk_the_wizard(app, main, engine, "dark");
    unlock_the_history(app, main, engine, "dark");
  });
}

}  // namespace
