// The start-up closure and the settings window's handlers on the layer's
// headless backend: a real application loop, recorded windows and tray.
#include "startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "appshell/testing.hpp"
#include "platform/testing/fake_processes.hpp"
#include "run.hpp"

namespace {

using appshell::testing::HeadlessBackend;
using appshell::testing::LoopThread;
using ::testing::HasSubstr;
using ::testing::Not;

// Just the eight-byte PNG signature with no image chunks behind it. The tests look for the log
// lines about the icon, not for pixels.
const unsigned char kIconPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// With with_main false only "hud" is left, which is how a test provokes the missing settings
// window. Both windows are configured hidden, so a visible "main" later proves that the start-up
// code or a handler showed it.
appshell::Context shell_context(bool with_main = true) {
  std::vector<appshell::WindowConfig> windows;
  for (const char* label : {"main", "hud"}) {
    if (!with_main && std::string(label) == "main") continue;
    appshell::WindowConfig w;
    w.label = label;
    w.visible = false;
    windows.push_back(w);
  }
  auto ctx = appshell::testing::test_context(std::move(windows));
  ctx.app_icon_png = kIconPng;
  return ctx;
}

// The engine as the tests see it: the fake process table holds it as pid 500.
struct FakeChild : shell::SidecarProcess {
  // Shared with the launcher, because the child is moved away into the shell and may be gone by
  // the time a test reads the count.
  std::shared_ptr<std::atomic<int>> kills;
  void kill() override { ++*kills; }
};

// Both results default to success. Setting one to an error makes that step fail, and a failed
// spawn() returns before it records the program or creates a child.
struct FakeLauncher : shell::SidecarLauncher {
  platform::Status resolve_result;
  platform::Status spawn_result;
  std::vector<std::string> spawned_args;
  std::filesystem::path spawned_program;
  std::shared_ptr<std::atomic<int>> kills = std::make_shared<std::atomic<int>>(0);

  platform::Result<std::filesystem::path> resolve(std::string_view name) override {
    if (!resolve_result) return resolve_result.error();
    return std::filesystem::path("/opt/tq") / name;
  }
  platform::Result<shell::SpawnedSidecar> spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) override {
    if (!spawn_result) return spawn_result.error();
    spawned_program = program;
    spawned_args = args;
    auto child = std::make_unique<FakeChild>();
    child->kills = kills;
    // Held through a shared_ptr so that copies of the closure below draw from one list and "ready"
    // is handed out once. After it the closure returns nullopt, which ends the pump without a
    // termination line.
    auto events = std::make_shared<std::vector<shell::SidecarEvent>>(
        std::vector<shell::SidecarEvent>{{shell::SidecarEvent::Kind::Stdout, "ready", {}, {}}});
    // The pid has to match the entry that Shell's constructor adds to the fake process table,
    // otherwise opening the identity would not find that entry.
    return shell::SpawnedSidecar{500, std::move(child), [events]() -> std::optional<shell::SidecarEvent> {
                                   if (events->empty()) return std::nullopt;
                                   auto e = events->front();
                                   events->erase(events->begin());
                                   return e;
                                 }};
  }
};

// What the autostart callbacks answer, plus a count of the rewrites. The question is a Result, so
// it can be yes, no or an error, and a test can tell the last two apart from a yes by the count
// staying at 0.
struct Autostart {
  platform::Result<bool> enabled = false;
  platform::Status enable_result;
  int enables = 0;
};

// Builds the application with the start-up closure and runs its loop.
struct Shell {
  // Points at the object that launcher_owner keeps alive. The start-up services share that
  // ownership, while tests use this pointer to set failures and read what was spawned.
  FakeLauncher* launcher = nullptr;
  std::shared_ptr<FakeLauncher> launcher_owner = std::make_shared<FakeLauncher>();
  platform::testing::FakeProcessSystem processes;
  Autostart autostart;
  // Read when the start-up closure asks for the arguments, so extra flags must be appended before
  // start().
  std::vector<std::string> argv = {"/opt/tq/talvenquirrel"};
  bool identity_fails = false;
  std::vector<std::string> pumped;

  // Not owned: the backend itself is moved into the application, so this pointer is valid only
  // while app lives.
  HeadlessBackend* backend = nullptr;
  std::optional<appshell::App> app;
  // Declared after app and therefore destroyed before it, since the loop thread was given a
  // reference to the application.
  std::unique_ptr<LoopThread> loop;
  std::string err;

  Shell() {
    launcher = launcher_owner.get();
    // The creation value 7 is what the normal start test expects to find again in the retained
    // engine identity.
    processes.add({.pid = 500, .ppid = 1, .created = 7});
  }

  // The callbacks capture this and read the fields when they are called. The Shell must therefore
  // stay at its address and outlive the loop, and settings changed before start() still take
  // effect.
  shell::StartupServices services() {
    shell::StartupServices s;
    s.arguments = [this] { return argv; };
    s.autostart_is_enabled = [this](const appshell::AppHandle&) { return autostart.enabled; };
    s.autostart_enable = [this](const appshell::AppHandle&) {
      ++autostart.enables;
      return autostart.enable_result;
    };
    s.launcher = launcher_owner;
    // With identity_fails set, the engine has already been spawned when this step fails, which
    // lets a test check that the child is killed again.
    s.engine.open_identity = [this](std::uint32_t pid) -> platform::Result<platform::ProcessIdentity> {
      if (identity_fails) return platform::Error("no such process", 3);
      return processes.open(pid);
    };
    // Runs the work at once on the calling thread. The pump has then finished when this call
    // returns, and pumped can be compared after start() without waiting.
    s.engine.run_in_background = [](const appshell::AppHandle&, std::function<void()> work) { work(); };
    s.engine.log = [this](std::string_view l) { pumped.emplace_back(l); };
    return s;
  }

  // Starts the loop with the closure; stderr is captured until stop().
  void start(appshell::Context ctx = shell_context(), appshell::RunHandler on_run = nullptr) {
    auto b = std::make_unique<HeadlessBackend>();
    // Taken before the unique_ptr is moved into the builder below, after which b is empty.
    backend = b.get();
    auto builder = appshell::Builder::new_default();
    // services() is evaluated here, once, and the closure keeps its own copy of the result.
    builder.setup([s = services()](appshell::App& a) { return shell::setup_app(a, s); });
    ::testing::internal::CaptureStderr();
    auto built = builder.build_with_backend(std::move(ctx), std::move(b));
    // ASSERT_TRUE returns from the enclosing function on failure and so needs one that returns
    // void, which is why start() reports nothing to its caller.
    ASSERT_TRUE(built.ok()) << built.error().message;
    // The application has to be at its final place before the loop thread takes a reference to it.
    app.emplace(std::move(built).value());
    loop = std::make_unique<LoopThread>(*app, std::move(on_run));
    backend->on_ui([] {});  // the closure has run once the loop serves calls
  }
  // Waits for the loop to end and does not end it: a test must first request an exit or provoke a
  // fatal error. Joining comes before the capture is read, so that messages written during
  // shutdown are in err.
  int stop() {
    int code = loop->join();
    err = ::testing::internal::GetCapturedStderr();
    return code;
  }
  // Returns a copy of the window's state at this moment, so tests call it again after each action.
  // The window must exist, because the lookup is dereferenced unchecked.
  appshell::testing::FakeWindowState main() { return *backend->window("main"); }
};

// The comparison covers the whole argument and respects case, so neither "--minimized=1" nor
// "x--minimized" counts.
TEST(StartupFlags, MinimizedMatchesOnlyTheExactArgument) {
  struct Row {
    std::vector<std::string> argv;
    bool minimized;
  } rows[] = {
      {{"tq", "--minimized"}, true},
      {{"--minimized"}, true},  // the program path counts too
      {{"tq", "--Minimized"}, false},
      {{"tq", "--minimized=1"}, false},
      {{"tq", "x--minimized"}, false},
      {{"tq"}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(shell::has_flag(row.argv, "--minimized"), row.minimized) << row.argv.back();
}

TEST(SetupApp, NormalStartShowsTheWindowBuildsTheTrayAndStartsTheEngine) {
  Shell s;
  s.start();
  auto tray = s.backend->tray("main");
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Talvenquirrel");
  EXPECT_FALSE(tray->show_menu_on_left_click);
  ASSERT_EQ(tray->menu.items.size(), 2U);
  EXPECT_EQ(tray->menu.items[0].id, "settings");
  EXPECT_EQ(tray->menu.items[0].text, "Settings");
  EXPECT_EQ(tray->menu.items[1].id, "quit");
  EXPECT_EQ(tray->menu.items[1].text, "Quit");
  EXPECT_TRUE(s.main().visible);

  // The fake resolver puts "/opt/tq" before the requested name, so this also checks which name the
  // shell asked for.
  EXPECT_EQ(s.launcher->spawned_program, std::filesystem::path("/opt/tq/talvenquirrel-engine"));
  EXPECT_EQ(s.launcher->spawned_args, (std::vector<std::string>{"--serve", "--port", "38420"}));
  auto engine = s.app->handle().try_state<shell::SidecarChild>();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->pid, 500U);
  // The pid comes from the launcher, but this value comes from the process table, so it shows that
  // the identity was really opened through open_identity.
  EXPECT_EQ(engine->identity.created, 7U);
  EXPECT_EQ(s.pumped, std::vector<std::string>{"[sidecar stdout] ready"});

  s.app->handle().exit(0);
  EXPECT_EQ(s.stop(), 0);
  // Positions in the captured text show the order of the two icon steps. Both are compared with
  // npos first, because npos is the largest value and a missing after-show line would otherwise
  // pass the less-than check.
  const auto before = s.err.find("[appshell] main window icon applied phase=before-show");
  const auto after = s.err.find("[appshell] main window icon applied phase=after-show");
  EXPECT_NE(before, std::string::npos);
  EXPECT_NE(after, std::string::npos);
  EXPECT_LT(before, after);
  // Autostart is off by default here, and in that case start-up must not mention it at all.
  EXPECT_THAT(s.err, Not(HasSubstr("autostart")));
}

TEST(SetupApp, MinimizedStartLeavesTheWindowHiddenUntilTheTrayShowsIt) {
  Shell s;
  s.argv.push_back("--minimized");
  s.start();
  EXPECT_FALSE(s.main().visible);
  // A hidden start still starts the engine; only showing the window is left out.
  ASSERT_NE(s.app->handle().try_state<shell::SidecarChild>(), nullptr);

  s.backend->click_tray_menu("main", "settings");
  EXPECT_TRUE(s.main().visible);
  EXPECT_TRUE(s.main().focused);
  s.app->handle().exit(0);
  s.stop();
  // The icon is applied ahead of showing even though this start did not show the window.
  EXPECT_THAT(s.err, HasSubstr("phase=before-show"));
  // The only after-show line comes from the tray's show.
  EXPECT_EQ(s.err.find("phase=after-show"), s.err.rfind("phase=after-show"));
}

// Covers the four outcomes of asking and rewriting. A failed question is treated like a no:
// nothing is rewritten and nothing is logged. A failed rewrite is logged with its cause, and
// start-up continues in every row.
TEST(SetupApp, AutostartEntryIsWrittenAgainOnlyWhenEnabled) {
  struct Row {
    const char* what;
    platform::Result<bool> enabled;
    platform::Status enable_result;
    int enables;
    const char* line;  // expected, or nullptr for none
  } rows[] = {
      {"not enabled", false, {}, 0, nullptr},
      {"enabled", true, {}, 1, "[appshell] autostart reconciled to current_exe"},
      {"rewrite fails", true, platform::Error("disk full"), 1, "[appshell] autostart reconcile failed: disk full"},
      {"question fails", platform::Error("no access"), {}, 0, nullptr},
  };
  for (const auto& row : rows) {
    Shell s;
    s.autostart.enabled = row.enabled;
    s.autostart.enable_result = row.enable_result;
    s.start();
    EXPECT_TRUE(s.main().visible) << row.what << ": start-up goes on";
    s.app->handle().exit(0);
    s.stop();
    EXPECT_EQ(s.autostart.enables, row.enables) << row.what;
    if (row.line) {
      EXPECT_THAT(s.err, HasSubstr(row.line)) << row.what;
    } else {
      EXPECT_THAT(s.err, Not(HasSubstr("autostart"))) << row.what;
    }
  }
}

// Each row breaks one step of start-up and expects the full message, made of the common prefix,
// the step and the cause. Only "identity lost" expects a kill, because in the other rows the
// failure comes before any child exists.
TEST(SetupApp, FatalErrorsStopTheShell) {
  struct Row {
    const char* what;
    std::function<void(Shell&)> arrange;
    bool with_main;
    const char* message;
    int engine_kills;
  } rows[] = {
      {"no settings window", [](Shell&) {}, false, "Failed to setup app: window \"main\" not found", 0},
      {"engine path unknown", [](Shell& s) { s.launcher->resolve_result = platform::Error("no /proc"); }, true,
       "Failed to setup app: failed to find talvenquirrel-engine sidecar: no /proc", 0},
      {"engine missing", [](Shell& s) { s.launcher->spawn_result = platform::Error("No such file or directory"); },
       true, "Failed to setup app: failed to spawn talvenquirrel-engine sidecar: No such file or directory", 0},
      {"identity lost", [](Shell& s) { s.identity_fails = true; }, true,
       "Failed to setup app: failed to retain sidecar process identity: no such process", 1},
  };
  for (const auto& row : rows) {
    Shell s;
    // Has to precede start(), which runs the start-up closure.
    row.arrange(s);
    s.start(shell_context(row.with_main));
    // No exit is requested here: the failed set-up ends the loop by itself with code 101.
    EXPECT_EQ(s.stop(), 101) << row.what;
    EXPECT_THAT(s.err, HasSubstr(row.message)) << row.what;
    EXPECT_EQ(s.launcher->kills->load(), row.engine_kills) << row.what << ": no engine outlives a failed start";
  }
}

// Walks one running shell through its handlers in sequence, so each part starts from the window
// state the previous one left. Only the release of the left button and a left double click show
// the window; presses, other buttons and pointer movement do not.
TEST(MainWindowHandlers, TrayMenuSecondStartAndClose) {
  Shell s;
  s.argv.push_back("--minimized");
  s.start();
  using Kind = appshell::TrayIconEvent::Kind;
  using appshell::MouseButton;
  using appshell::MouseButtonState;
  struct Row {
    const char* what;
    appshell::TrayIconEvent event;
    bool shows;
  } rows[] = {
      {"left press", {Kind::Click, MouseButton::Left, MouseButtonState::Down, {}, "main"}, false},
      {"right release", {Kind::Click, MouseButton::Right, MouseButtonState::Up, {}, "main"}, false},
      {"enter", {Kind::Enter, MouseButton::Left, MouseButtonState::Up, {}, "main"}, false},
      {"move", {Kind::Move, MouseButton::Left, MouseButtonState::Up, {}, "main"}, false},
      {"left release", {Kind::Click, MouseButton::Left, MouseButtonState::Up, {}, "main"}, true},
      {"left double click", {Kind::DoubleClick, MouseButton::Left, MouseButtonState::Down, {}, "main"}, true},
  };
  for (const auto& row : rows) {
    // Puts the window back to hidden before each event, on the UI thread, so that a row cannot
    // pass because an earlier one had shown it.
    s.backend->on_ui([&] { (void)s.app->handle().get_webview_window("main")->hide(); });
    // Minimized as well as hidden, so a row that shows the window must also restore it to pass.
    s.backend->on_ui([&] { (void)s.app->handle().get_webview_window("main")->minimize(); });
    s.backend->fire_tray_icon_event("main", row.event);
    auto w = s.main();
    EXPECT_EQ(w.visible, row.shows) << row.what;
    if (row.shows) {
      EXPECT_FALSE(w.minimized) << row.what;
      EXPECT_TRUE(w.focused) << row.what;
    }
  }

  // Closing hides; the window lives on.
  appshell::WindowEvent close;
  // The last row, the double click, left the window visible, so finding it hidden afterwards is a
  // real change caused by the close request.
  close.kind = appshell::WindowEvent::Kind::CloseRequested;
  s.backend->fire_window_event("main", close);
  EXPECT_FALSE(s.main().visible);
  EXPECT_FALSE(s.main().destroyed);

  // A second start: any other argument (even --QUIT) shows the window.
  s.backend->on_ui([&] { shell::on_second_instance(s.app->handle(), {"tq", "--QUIT", "--minimized"}, "/"); });
  // The "--minimized" among the second start's arguments does not keep the window hidden; that
  // flag matters only for the first start.
  EXPECT_TRUE(s.main().visible);
  // A menu id that matches neither entry is ignored: the window stays as it was and the loop keeps
  // running.
  s.backend->click_tray_menu("main", "unknown");
  EXPECT_TRUE(s.main().visible);

  // --quit anywhere ends the application with 0.
  s.backend->on_ui([&] { shell::on_second_instance(s.app->handle(), {"tq", "a", "--quit"}, "/"); });
  // Returns only because "--quit" was recognised, even behind another argument, since nothing else
  // in this test asks for an exit.
  EXPECT_EQ(s.stop(), 0);
  EXPECT_THAT(s.err, HasSubstr("[appshell] single-instance fired argv_quit=false"));
  EXPECT_THAT(s.err, HasSubstr("[appshell] single-instance fired argv_quit=true"));
}

TEST(MainWindowHandlers, TrayQuitEndsTheLoopWithZero) {
  Shell s;
  s.start();
  s.backend->click_tray_menu("main", "quit");
  EXPECT_EQ(s.stop(), 0);
}

// ---- the exit run event -----------------------------------------------------------

struct ExitRow {
  const char* what;
  bool engine_managed;
  bool session_ending;
  std::vector<std::string> process_calls;  // terminate / external calls seen
  // Whether the exit callback is expected to be called, once and with 0, instead of leaving the
  // end to the loop.
  bool exited_at_once;
};

// A normal exit and the end of the session stop the same engine by different calls: "external 500"
// for the first, "terminate 500" followed by an immediate exit for the second.
TEST(OnRunEvent, ExitStopsTheEngineInTheRightMode) {
  const ExitRow rows[] = {
      {"no engine", false, false, {}, false},
      {"normal exit", true, false, {"external 500"}, false},
      {"session end", true, true, {"terminate 500"}, true},
  };
  for (const auto& row : rows) {
    Shell s;
    // This flag and exit_now are used by reference from the run handler, so they must live until
    // stop() has joined the loop.
    std::atomic<bool> ending{row.session_ending};
    std::vector<int> exit_now;
    shell::ExitEnvironment env{
        shell::StopEnvironment{&s.processes, [&] { return ending.load(); }, [](std::string_view) {}}, &ending,
        [&](int code) { exit_now.push_back(code); }};
    // The failed spawn makes set-up fail, so no engine is ever managed and the loop ends by
    // itself. That is why exit(0) is requested only for the other rows.
    if (!row.engine_managed) s.launcher->spawn_result = platform::Error("not started");
    appshell::RunHandler on_run = [&](appshell::AppHandle& h, appshell::RunEvent& e) { shell::on_run_event(h, e, env); };
    s.start(shell_context(), on_run);
    if (row.engine_managed) s.app->handle().exit(0);
    s.stop();
    std::vector<std::string> calls;
    for (const auto& l : s.processes.log()) {
      // Keeps the entries that begin with one of the two stop calls; rfind with position 0 is a
      // starts-with test. Other entries in the process log do not matter here.
      if (l.rfind("terminate", 0) == 0 || l.rfind("external", 0) == 0) calls.push_back(l);
    }
    EXPECT_EQ(calls, row.process_calls) << row.what;
    EXPECT_EQ(exit_now, row.exited_at_once ? std::vector<int>{0} : std::vector<int>{}) << row.what;
    if (row.engine_managed && !row.session_ending) {
      EXPECT_EQ(s.launcher->kills->load(), 1) << row.what << ": the child is killed after the tree";
    }
  }
}

// The request is made while there is no application to receive it, and open() must then carry it
// out. If it were lost, stop() would wait for a loop that nobody ends.
TEST(ExitDoor, RequestBeforeTheAppExistsIsKeptUntilItDoes) {
  Shell s;
  shell::ExitDoor door;
  door.request();
  s.start();
  door.open(s.app->handle());
  EXPECT_EQ(s.stop(), 0);
}

}  // namespace
