// The Home, Audio and Controls tabs of the settings window in WebKitGTK, as
// the shell shows them: its own context (manifest, capability, built pages)
// and plugins, the stand-in engine as the engine, and a person's main path on
// each tab played through the page. Each tab is kept as a picture in both
// themes under build/screenshots.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "appshell/appshell.hpp"
#include "build_app_context.hpp"
#include "page_driver.hpp"
#include "plugins.hpp"
#include "screenshot.hpp"
#include "xsession.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;

constexpr int kEnginePort = 38420;

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::string why;
    session_ = tq_test::XSession::start(&why);
    ASSERT_NE(session_, nullptr) << why;
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<tq_test::XSession> session_;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// The stand-in engine on the fixed port with test control, its data in a
// folder of its own; stopped (and waited for) at the end.
class Engine {
 public:
  explicit Engine(const std::filesystem::path& data) {
    std::string env_data = "TALVENQUIRREL_DATA_DIR=" + data.string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("TALVENQUIRREL_DATA_DIR=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back(env_data);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string node = "node", main = TQ_STANDIN_MAIN, serve = "--serve", port_flag = "--port",
                port = std::to_string(kEnginePort), control = "--test-control";
    char* argv[] = {node.data(), main.data(), serve.data(), port_flag.data(), port.data(), control.data(), nullptr};
    if (posix_spawnp(&pid_, "node", nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Engine() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // One request to the engine (the test-control API included); the JSON reply, or null.
  static Json call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    httplib::Client client("127.0.0.1", kEnginePort);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(10, 0);
    std::string text = body.is_null() ? "" : body.dump();
    auto send = [&]() -> httplib::Result {
      if (method == "GET") return client.Get(path);
      if (method == "PUT") return client.Put(path, text, "application/json");
      if (method == "DELETE") return client.Delete(path);
      return client.Post(path, text, "application/json");
    };
    auto r = send();
    if (!r || r->status < 200 || r->status > 299) return nullptr;
    return Json::parse(r->body, nullptr, false);
  }

  static bool wait_healthy(std::chrono::milliseconds within = 20s) {
    auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (!call("GET", "/api/health").is_null()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until the page function answers `expected`.
bool wait_for(const appshell::WebviewWindow& w, const std::string& body, const Json& expected,
              std::chrono::milliseconds limit = 20s, const Json& args = nullptr) {
  auto until = std::chrono::steady_clock::now() + limit;
  Json last;
  while (std::chrono::steady_clock::now() < until) {
    auto r = eval_in_page(w, body, args);
    if (r.ok() && *r == expected) return true;
    if (r.ok()) last = *r;
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "waited for " << body << " == " << expected.dump() << ", last " << last.dump();
  return false;
}

// Page helpers: find by role and accessible name as a person would, and click.
const char* const kHelpers = R"JS(
  const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
  const byName = (selector, name) => [...document.querySelectorAll(selector)].find((el) => named(el) === name || named(el).startsWith(name));
  window.__tq = { named, byName,
    click(selector, name) { const el = byName(selector, name); if (!el) return false; el.click(); return true; } };
  return true;
)JS";

bool click(const appshell::WebviewWindow& w, const std::string& selector, const std::string& name) {
  if (!eval_in_page(w, kHelpers).ok()) return false;
  auto clicked = eval_in_page(w, "return window.__tq.click(args.selector, args.name);",
                              Json{{"selector", selector}, {"name", name}});
  return clicked.ok() && *clicked == true;
}

std::filesystem::path screenshot_path(const std::string& name) { return std::filesystem::path(TQ_SCREENSHOT_DIR) / name; }

void snap(appshell::AppHandle& app, const appshell::WebviewWindow& w, const std::string& name) {
  // Entrance springs settle before the picture.
  std::this_thread::sleep_for(900ms);
  auto saved = tq_test::save_page_png(app, w, screenshot_path(name));
  EXPECT_TRUE(saved.ok()) << name << ": " << (saved.ok() ? "" : saved.error().message);
}

class SettingsTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(TQ_STANDIN_MAIN)) GTEST_SKIP() << "the stand-in engine is not built";
    dirs_ = std::make_unique<tq_test::ScratchDirs>("settings-tabs-e2e");
    engine_ = std::make_unique<Engine>(dirs_->root() / "engine-data");
    ASSERT_TRUE(engine_->started());
    ASSERT_TRUE(Engine::wait_healthy()) << "the stand-in engine did not come up on 38420";
  }
  void TearDown() override {
    engine_.reset();
    dirs_.reset();
  }

  // Runs the shell's context and plugins with the main window shown, and the
  // scenario on a second thread once the page has its bridge.
  void run(const std::function<void(appshell::AppHandle&, const appshell::WebviewWindow&)>& scenario) {
    auto ctx = build_app_context();
    ASSERT_TRUE(ctx.ok()) << ctx.error().message;
    appshell::Builder builder;
    shell::register_plugins(builder);
    builder.setup([](appshell::App& app) -> appshell::Status {
      auto main = app.handle().get_webview_window("main");
      if (!main) return appshell::Error("no main window");
      return main->show();
    });
    auto app = builder.build(std::move(*ctx));
    ASSERT_TRUE(app.ok()) << app.error().message;
    int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
      auto main = handle.get_webview_window("main");
      ASSERT_TRUE(main.has_value());
      ASSERT_TRUE(tq_test::wait_for_bridge(*main));
      scenario(handle, *main);
    });
    EXPECT_EQ(code, 0);
  }

  std::unique_ptr<tq_test::ScratchDirs> dirs_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(SettingsTabs, HomeAudioAndControlsShowTheEnginesDataAndTheirMainPathsWorkInBothThemes) {
  // An engine whose agreement is accepted and set-up done, German dictation
  // on the multilingual Parakeet model with Qwen3 ASR on disk as well, a
  // chosen microphone and two shortcuts.
  ASSERT_FALSE(Engine::call("PUT", "/__standin/state",
                            Json{{"eula_state", "ready"},
                                 {"config",
                                  {{"setup_completed", true},
                                   {"theme", "light"},
                                   {"language", "de"},
                                   {"stt_model_selection_mode", "manual"},
                                   {"stt_backend", "parakeet"},
                                   {"parakeet_model", "nemo-parakeet-tdt-0.6b-v3"},
                                   {"audio_input_device", "USB Microphone"},
                                   {"push_to_talk_shortcut", "ctrl+space"},
                                   {"toggle_shortcut", "ctrl+alt+d"},
                                   {"paste_last_shortcut", "ctrl+alt+v"}}}})
                   .is_null());
  ASSERT_FALSE(Engine::call("POST", "/__standin/models",
                            Json{{"downloaded", {"nemo-parakeet-tdt-0.6b-v3", "qwen3-asr-0.6b-int8"}},
                                 {"loaded", "nemo-parakeet-tdt-0.6b-v3"}})
                   .is_null());

  run([](appshell::AppHandle& app, const appshell::WebviewWindow& w) {
    ASSERT_TRUE(eval_in_page(w, kHelpers).ok());
    // The settings window fills in once the engine's settings are read.
    ASSERT_TRUE(wait_for(w, "return !!window.__tq.byName('button', 'Dictation language:');", true, 30s));
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      // Home: the engine's language and model, the usage figures, the model storage.
      ASSERT_TRUE(click(w, "button", "Home"));
      ASSERT_TRUE(wait_for(w, "return !!document.querySelector('[data-tab-content=\"home\"]');", true));
      EXPECT_TRUE(wait_for(w, "return !!window.__tq.byName('button', 'Dictation language: German');", true));
      EXPECT_TRUE(wait_for(w, "return document.querySelector('[data-tab-content=\"home\"]').textContent.includes('Voice Recognition Model');", true));
      EXPECT_TRUE(wait_for(w, "return !!window.__tq.byName('button', 'Voice recognition model: NVIDIA Parakeet');", true));
      EXPECT_TRUE(wait_for(w, "return document.documentElement.getAttribute('data-theme');", theme));
      snap(app, w, std::string("settings-home-") + theme + ".png");
      // "Advanced": the manual model choice, idle unload times and the model storage.
      ASSERT_TRUE(click(w, "button", "Advanced"));
      ASSERT_TRUE(wait_for(w, "return !!window.__tq.byName('button', 'Browse for model storage folder');", true));
      EXPECT_TRUE(wait_for(w, "return !!document.querySelector('[data-testid=\"model-storage-path\"]')?.textContent.includes('engine-data');", true));
      std::this_thread::sleep_for(800ms);  // the section has opened
      ASSERT_TRUE(eval_in_page(w, "document.querySelector('[data-tab-view]').scrollTop = 10000; return true;").ok());
      snap(app, w, std::string("settings-home-advanced-") + theme + ".png");

      // Audio: the engine's microphones, the stored one chosen; a choice reaches the engine at once.
      ASSERT_TRUE(click(w, "button", "Audio"));
      ASSERT_TRUE(wait_for(w, "return !!document.querySelector('[data-tab-content=\"audio\"]');", true));
      const bool light = theme == std::string("light");
      const std::string current = light ? "USB Microphone" : "Built-in Microphone";
      const std::string wanted = light ? "Built-in Microphone" : "USB Microphone";
      EXPECT_TRUE(wait_for(w, "return !!window.__tq.byName('button', args);", true, 20s, "Input device: " + current));
      snap(app, w, std::string("settings-audio-") + theme + ".png");
      ASSERT_TRUE(click(w, "button", "Input device"));
      ASSERT_TRUE(wait_for(w, "return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent);",
                           Json{"Use system default", "Built-in Microphone", "USB Microphone", "Casque Bluetooth \xe2\x80\x93 Micro"}));
      ASSERT_TRUE(click(w, "[role=option]", wanted));
      auto until = std::chrono::steady_clock::now() + 5s;
      Json config;
      while (std::chrono::steady_clock::now() < until) {
        config = Engine::call("GET", "/api/config");
        if (config.is_object() && config.value("audio_input_device", "") == wanted) break;
        std::this_thread::sleep_for(100ms);
      }
      EXPECT_EQ(config.value("audio_input_device", ""), wanted);

      // Controls: the engine's shortcuts in their recorders.
      ASSERT_TRUE(click(w, "button", "Controls"));
      ASSERT_TRUE(wait_for(w, "return !!document.querySelector('[data-tab-content=\"controls\"]');", true));
      EXPECT_TRUE(wait_for(w, "return document.querySelector('[data-tab-content=\"controls\"]').textContent.includes('ctrl');", true));
      snap(app, w, std::string("settings-controls-") + theme + ".png");

      if (theme == std::string("light")) {
        // The Appearance choice on Home switches the whole window to dark.
        ASSERT_TRUE(click(w, "button", "Home"));
        ASSERT_TRUE(wait_for(w, "return !!document.querySelector('[data-tab-content=\"home\"]');", true));
        ASSERT_TRUE(click(w, "button", "Appearance"));
        ASSERT_TRUE(wait_for(w, "return !!window.__tq.byName('[role=option]', 'Dark');", true));
        ASSERT_TRUE(click(w, "[role=option]", "Dark"));
        ASSERT_TRUE(wait_for(w, "return document.documentElement.getAttribute('data-theme');", "dark"));
      }
    }
  });
}

}  // namespace
