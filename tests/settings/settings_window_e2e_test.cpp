// The settings window and the licence window for real: the shell's own
// context (its windows, its capability, the built pages) on GTK and
// WebKitGTK under a private X display with a window manager, the stand-in
// engine on its fixed port. The pages are driven from a second thread; each
// view is kept as a screenshot in both themes under build/screenshots/.
#include <fcntl.h>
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
// folder of its own; stopped with the test.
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
      // The engine goes with this test process, however it ends, so that it
      // never keeps the fixed port after a crashed or killed test.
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
    return tq_test::poll_until([&] { return get("/api/health").has_value(); }, within);
  }

  std::optional<Json> get(const std::string& path) { return send("GET", path, nullptr); }
  std::optional<Json> put(const std::string& path, const Json& body) { return send("PUT", path, body); }

 private:
  std::optional<Json> send(const std::string& method, const std::string& path, const Json& body) {
    httplib::Client client("127.0.0.1", 38420);
    client.set_connection_timeout(1s);
    client.set_read_timeout(5s);
    httplib::Result r = method == "GET" ? client.Get(path) : client.Put(path, body.dump(), "application/json");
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

// What the window's web view shows, as a PNG file.
bool screenshot(appshell::AppHandle& app, const std::string& label, const std::string& name) {
  std::filesystem::create_directories(kScreenshots);
  SnapshotRequest request{kScreenshots / (name + ".png"), {}};
  auto done = request.done.get_future();
  const bool started = on_ui<bool>(app, [&] {
    auto w = app.get_webview_window(label);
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

appshell::WebviewWindow window(appshell::AppHandle& app, const std::string& label) {
  auto w = app.get_webview_window(label);
  EXPECT_TRUE(w.has_value()) << label;
  return *w;
}

// The shell's context with the autostart plugin, the engine up with `state`,
// and `script` driving the windows once the settings window has its bridge.
void run_settings(const Json& state, const std::function<void(appshell::AppHandle&, Engine&)>& script) {
  if (!Display::ok()) GTEST_SKIP() << "no X display: " << Display::why();
  tq_test::ScratchDirs scratch("settings-e2e");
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
    if (tq_test::wait_for_bridge(window(handle, "main"))) script(handle, engine);
  });
  EXPECT_EQ(code, 0);
}

const char* const kSidebarShown = "return !!document.querySelector('nav[aria-label=\"Settings\"]');";
const char* const kTheme = "return [document.documentElement.getAttribute('data-theme'), localStorage.getItem('tq-theme')];";

// Waits until the view's entrances are over: the cards and the sidebar's
// header fully shown, no "Loading..." pill on its way out.
void wait_settled(const appshell::WebviewWindow& w) {
  wait_for(w,
           "const shown = [...document.querySelectorAll('[data-slot=popup-card], [data-slot=sidebar] > div')]"
           ".every((e) => getComputedStyle(e).opacity === '1');"
           "const pill = [...document.querySelectorAll('[role=status]')].some((e) => e.textContent === 'Loading...');"
           "return document.fonts.status === 'loaded' && shown && !pill;",
           true);
  std::this_thread::sleep_for(300ms);
}

// Waits for the page's own reload to finish and its view to be there.
void reload(const appshell::WebviewWindow& w, const std::string& ready) {
  (void)eval_in_page(w, "setTimeout(() => location.reload(), 0); return true;");
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(tq_test::wait_for_bridge(w));
  wait_for(w, ready, true);
}

TEST(SettingsWindowE2E, ShowsTheRootWithTheEnginesSettingsAndTheLicenceWindowItsTextInBothThemes) {
  const Json state = {{"eula_state", "ready"},
                      {"config", {{"setup_completed", true}, {"theme", "light"}, {"show_recording_control", false}}}};
  run_settings(state, [](appshell::AppHandle& app, Engine& engine) {
    auto main = window(app, "main");
    ASSERT_TRUE(wait_for(main, kSidebarShown, true));
    // the engine's settings reached the window: its theme, mirrored for the other windows
    wait_for(main, kTheme, Json{"light", "light"});
    auto tabs = eval_in_page(main, "return [...document.querySelectorAll('nav button')].map((b) => b.textContent);");
    ASSERT_TRUE(tabs.ok());
    EXPECT_EQ(*tabs, (Json{"Home", "Audio", "Controls", "Dictionary", "Transcripts", "Enhancement", "Experimental", "About"}));
    auto requests = engine.get("/__standin/requests");
    ASSERT_TRUE(requests);
    bool config_read_from_app = false;
    for (const auto& r : (*requests)["requests"]) {
      if (r["path"] == "/api/config" && r["headers"].value("origin", "") == "tq://localhost") config_read_from_app = true;
    }
    EXPECT_TRUE(config_read_from_app) << "the settings were not read from the app's origin";
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-window-light"));

    // The licence window shows the agreement's text from the engine.
    auto eula = window(app, "popup-eula");
    ASSERT_TRUE(eula.show().ok());
    ASSERT_TRUE(tq_test::wait_for_bridge(eula));
    auto status = engine.get("/api/eula/status");
    ASSERT_TRUE(status);
    const std::string well =
        "const r = document.querySelector('[role=region][aria-label=\"End User License Agreement, scrollable\"]');"
        "return r ? r.textContent : null;";
    wait_for(eula, well, (*status)["bundled_text"]);
    reload(eula, "return !!document.querySelector('[role=region]');");
    wait_settled(eula);
    EXPECT_TRUE(screenshot(app, "popup-eula", "licence-window-light"));

    // The same in the dark theme, as the engine's setting.
    ASSERT_TRUE(engine.put("/api/config", {{"theme", "dark"}}));
    reload(main, kSidebarShown);
    wait_for(main, kTheme, Json{"dark", "dark"});
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-window-dark"));
    reload(eula, "return !!document.querySelector('[role=region]');");
    wait_for(eula, "return document.documentElement.getAttribute('data-theme');", "dark");
    wait_settled(eula);
    EXPECT_TRUE(screenshot(app, "popup-eula", "licence-window-dark"));
  });
}

TEST(SettingsWindowE2E, HoldsTheSettingsBackUntilTheAgreementIsAccepted) {
  const Json state = {{"eula_state", "first_run"}, {"config", {{"setup_completed", true}, {"theme", "light"}}}};
  run_settings(state, [](appshell::AppHandle& app, Engine& engine) {
    auto main = window(app, "main");
    ASSERT_TRUE(wait_for(main, "return !!document.querySelector('[data-testid=eula-consent-gate] [role=dialog]');", true));
    EXPECT_EQ(*eval_in_page(main, kSidebarShown), false);
    wait_settled(main);
    EXPECT_TRUE(screenshot(app, "main", "settings-licence-gate-light"));

    (void)eval_in_page(main,
                       "[...document.querySelectorAll('button')].find((b) => b.textContent === 'I agree').click();"
                       "return true;");
    ASSERT_TRUE(wait_for(main, kSidebarShown, true));
    auto status = engine.get("/api/eula/status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["state"], "ready");
    auto requests = engine.get("/__standin/requests");
    ASSERT_TRUE(requests);
    Json accepted = Json::array();
    for (const auto& r : (*requests)["requests"]) {
      if (r["path"] == "/api/eula/accept") accepted.push_back(Json::parse(r["body"].get<std::string>()));
    }
    EXPECT_EQ(accepted, (Json::array({{{"eula_version", (*status)["bundled_version"]},
                                       {"eula_sha256", (*status)["bundled_sha256"]}}})));
  });
}

}  // namespace
