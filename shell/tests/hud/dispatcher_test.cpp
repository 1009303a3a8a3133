// The command handler on the framework's headless backend: pages are played
// by posting calls as a window; native windows are the in-memory fakes.
#include "dispatcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "appshell/testing.hpp"
#include "hud_test_support.hpp"
#include "platform/process_identity.hpp"
#include "sidecar.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp below so that the
// child gets this process's environment.
extern char** environ;

namespace {

using appshell::Json;
using appshell::testing::Reply;
using namespace std::chrono_literals;

// The label ties the parts together: it names the configured window, selects its fake in windows_,
// and is the caller identity given to call() and post().
appshell::WindowConfig window(const std::string& label) {
  appshell::WindowConfig config;
  config.label = label;
  config.visible = false;
  return config;
}

// Tasks held until the test lets them run.
struct HeldTasks {
  // Guards both the queue and the hold flag, because the spawn hook reads them while the test
  // thread changes them.
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool hold = false;

  // Takes the whole queue under the lock but runs it unlocked, so a task that spawns another one
  // can enter the hook without deadlock. Tasks queued meanwhile wait for the next run_all.
  void run_all() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    // Each task gets a thread of its own and is joined before the next starts, so tasks run in
    // queue order and all have finished when run_all returns.
    for (auto& t : now) std::thread(std::move(t)).join();
  }
};

// A complete application on the headless backend, with one fake native window per label. The
// service lambdas capture this object, so it has to outlive the application and stay at one
// address.
class Shell {
 public:
  explicit Shell(std::vector<std::string> labels = {"main", "hud", "recording-control", "popup-update"},
                 std::function<void(appshell::Builder&)> extra = nullptr) {
    for (const auto& label : labels) {
      // Ids count up from 1 in label order, so with the default labels main is 1 and hud is 2.
      // Every fake starts as a popup that is not visible and does not activate.
      windows_[label] = std::make_shared<platform::FakeWindow>(next_id_++, platform::ws::kPopup, platform::ws_ex::kNoActivate);
    }
    shell::DispatcherServices services;
    // Notes the calling thread before the injected failure is considered, so ui_thread_ is set
    // even when the lookup fails. A label without a fake makes at() throw instead of returning an
    // error.
    services.window_ops =
        [this](const appshell::WebviewWindow& w) -> platform::Result<std::shared_ptr<platform::NativeWindowOps>> {
      ui_thread_ = std::this_thread::get_id();
      if (fail_native) return platform::Error(*fail_native);
      return std::static_pointer_cast<platform::NativeWindowOps>(windows_.at(w.label()));
    };
    // Each desktop places the shell's windows on thread 1 and the editor on thread 2 with the
    // foreground. Ownership goes to the caller; desktop_ is just a view of the latest one.
    services.make_desktop = [this] {
      auto d = std::make_unique<platform::FakeDesktop>();
      for (const auto& [label, w] : windows_) d->windows[w->id()] = {true, true, 1};
      d->windows[kEditor] = {true, true, 2};
      d->foreground = kEditor;
      desktop_ = d.get();
      return d;
    };
    services.log = lines.sink();
    // Testing hold and queueing happen under one lock, so a task cannot slip between the test's
    // change of the flag and the queue. Returning true reports a held task as accepted.
    services.spawn = [this](const appshell::AppHandle& app, std::function<void()> task) {
      std::lock_guard lock(held.mutex);
      if (held.hold) {
        held.tasks.push_back(std::move(task));
        return true;
      }
      return app.runtime().spawn(std::move(task));
    };

    std::vector<appshell::WindowConfig> configs;
    for (const auto& label : labels) configs.push_back(window(label));
    auto backend = std::make_unique<appshell::testing::HeadlessBackend>();
    // The raw pointer has to be taken here, because ownership moves into the application a few
    // lines below.
    backend_ = backend.get();
    appshell::Builder builder;
    builder.invoke_handler(shell::make_invoke_handler(std::move(services)));
    // Runs before the build, which lets a test register managed state such as the updater or the
    // sidecar.
    if (extra) extra(builder);
    auto app = builder.build_with_backend(appshell::testing::test_context(configs), std::move(backend));
    // A constructor cannot use the ASSERT macros, since they return from the function, so the
    // build result is checked with EXPECT.
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().message);
    app_.emplace(std::move(*app));
    // Started last, as the loop works on the application stored in app_ just before.
    loop_.emplace(*app_);
  }

  // The loop ends first; then the task workers are joined while this thread
  // still holds the application, so no worker ever releases it last (that
  // would make the runtime join its own thread).
  ~Shell() {
    loop_.reset();
    if (app_) app_->handle().runtime().shutdown();
  }
  // A copy would leave the service lambdas pointing at the object they were created in.
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Waits for the answer. A command whose task is being held must go through backend().post()
  // instead, or the test would block here.
  Reply call(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    return backend_->call(label, cmd, args);
  }
  platform::FakeWindow& native(const std::string& label) { return *windows_.at(label); }
  // The pointer is null until make_desktop has run, so read this after a command that needs the
  // desktop.
  platform::FakeDesktop& desktop() { return *desktop_; }
  appshell::testing::HeadlessBackend& backend() { return *backend_; }

  // Far above the ids handed out from 1, so the editor cannot collide with a shell window.
  static constexpr platform::WindowId kEditor = 100;
  hud_test::Lines lines;
  HeldTasks held;
  // While set, each native window lookup fails with this text. Setting it between calls changes
  // the next lookup.
  std::optional<std::string> fail_native;
  std::thread::id ui_thread_;

 private:
  // Declared before app_ and loop_, so it is destroyed after them and the handler can still reach
  // the fakes during shutdown.
  std::map<std::string, std::shared_ptr<platform::FakeWindow>> windows_;
  platform::WindowId next_id_ = 1;
  platform::FakeDesktop* desktop_ = nullptr;
  appshell::testing::HeadlessBackend* backend_ = nullptr;
  std::optional<appshell::App> app_;
  std::optional<appshell::testing::LoopThread> loop_;
};

// An unexpected success is recorded as a test failure, but the test goes on. String errors come
// back without JSON quotes, so they compare directly with plain text; other values are dumped.
std::string error_of(const Reply& reply) {
  EXPECT_FALSE(reply.ok) << reply.value.dump();
  return reply.error.is_string() ? reply.error.get<std::string>() : reply.error.dump();
}

// Pins both the name and the thread of each listed command. Moving a command between Inline and
// Task changes where its handler runs, so it must be a deliberate edit here too.
TEST(CommandTable, NamesMatchExactly) {
  const std::pair<const char*, shell::CommandThread> ours[] = {
      {"set_hud_window_region", shell::CommandThread::Inline},
      {"hide_and_clear_hud_window_region", shell::CommandThread::Inline},
      {"set_hud_window_borderless_visibility", shell::CommandThread::Inline},
      {"set_hud_window_focusable", shell::CommandThread::Inline},
      {"set_hud_bounds", shell::CommandThread::Inline},
      {"set_current_window_logical_position", shell::CommandThread::Inline},
      {"redraw_current_window", shell::CommandThread::Inline},
      {"hide_recording_control_window", shell::CommandThread::Inline},
      {"kill_sidecar_for_update", shell::CommandThread::Inline},
      {"sunset_update_close", shell::CommandThread::Inline},
      {"sunset_update_check", shell::CommandThread::Task},
      {"sunset_update_candidate", shell::CommandThread::Task},
      {"sunset_update_accept_terms", shell::CommandThread::Task},
      {"sunset_update_download", shell::CommandThread::Task},
      {"sunset_update_install", shell::CommandThread::Task},
  };
  for (const auto& [name, thread] : ours) EXPECT_EQ(shell::find_command(name), thread) << name;
  // Near misses in case, length and trailing space, plus the empty name and a plugin-style name:
  // lookup neither folds, trims nor matches prefixes.
  for (const char* other : {"Set_hud_bounds", "set_hud_bound", "set_hud_boundss", "SET_HUD_BOUNDS", "",
                            "set_hud_bounds ", "plugin:window|show"}) {
    EXPECT_EQ(shell::find_command(other), std::nullopt) << other;
  }

  Shell shell;
  for (const char* other : {"Set_hud_bounds", "set_hud_bound"}) {
    // The arguments would suit set_hud_bounds, so the name is the sole reason for the refusal.
    const std::string error = error_of(shell.call("hud", other, {{"x", 1}, {"y", 1}, {"width", 1}, {"height", 1}}));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
  }
  EXPECT_TRUE(shell.native("hud").calls.empty());
}

TEST(CommandArguments, DecodingErrorsNameTheFirstBadArgumentAndRunNothing) {
  const Json region = {{"show", false}, {"hide", false}, {"restricted", true}, {"x", 0},
                       {"y", 0},        {"width", 10},   {"height", 10},     {"cornerRadius", 2}};
  // Both helpers take the object by value, so the shared base objects stay intact for the
  // following rows.
  auto without = [](Json args, std::initializer_list<const char*> keys) {
    for (const char* k : keys) args.erase(k);
    return args;
  };
  auto with = [](Json args, const char* key, Json value) {
    args[key] = std::move(value);
    return args;
  };
  const Json bounds = {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}};
  struct Row {
    const char* label;
    const char* command;
    Json args;
    const char* key;          // the argument the error names
    const char* missing_key;  // non-null: the missing-key reason is expected
  };
  // Rows with a missing_key lack the argument; the others have it with a wrong value. An explicit
  // null for x counts as wrong, not missing, and 1 is not accepted as a boolean. For ids,
  // 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer can hold.
  const Row rows[] = {
      {"hud", "set_hud_window_region", without(region, {"cornerRadius"}), "cornerRadius", "cornerRadius"},
      {"hud", "set_hud_window_region", without(region, {"show", "x"}), "show", "show"},
      {"hud", "set_hud_window_region", with(region, "restricted", 1), "restricted", nullptr},
      {"hud", "set_hud_window_region", with(region, "height", "10"), "height", nullptr},
      {"hud", "set_hud_bounds", with(bounds, "x", "1"), "x", nullptr},
      {"hud", "set_hud_bounds", with(bounds, "x", nullptr), "x", nullptr},
      {"hud", "set_hud_bounds", without(bounds, {"height"}), "height", "height"},
      {"hud", "set_current_window_logical_position", {{"x", 1}}, "y", "y"},
      {"hud", "set_hud_window_focusable", {{"focusable", "true"}}, "focusable", nullptr},
      {"hud", "set_hud_window_borderless_visibility", {{"show", true}}, "hide", "hide"},
      // Update commands: the argument error comes before any label check.
      {"hud", "sunset_update_close", {{"id", 1.5}}, "id", nullptr},
      {"hud", "sunset_update_close", {{"id", -1}}, "id", nullptr},
      {"main", "sunset_update_close", {{"id", Json::parse("18446744073709551616")}}, "id", nullptr},
      {"main", "sunset_update_close", {{"id", "1"}}, "id", nullptr},
      {"main", "sunset_update_check", Json::object(), "manual", "manual"},
      {"main", "sunset_update_check", {{"manual", true}, {"channel", "beta"}}, "channel", nullptr},
      {"main", "sunset_update_check", {{"manual", true}, {"channel", 5}}, "channel", nullptr},
      {"main", "sunset_update_candidate", {{"manual", true}, {"version", 2}}, "version", nullptr},
      {"main", "sunset_update_accept_terms", {{"id", 1}}, "termsSha256", "termsSha256"},
      {"main", "sunset_update_download", {{"id", 1}}, "onEvent", "onEvent"},
      {"main", "sunset_update_download", {{"id", 1}, {"onEvent", "not a channel"}}, "onEvent", nullptr},
      {"main", "sunset_update_install", {{"id", true}}, "id", nullptr},
  };
  Shell shell;
  for (const auto& row : rows) {
    const std::string error = error_of(shell.call(row.label, row.command, row.args));
    const std::string prefix =
        std::string("invalid args `") + row.key + "` for command `" + row.command + "`: ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << row.command << " " << row.args.dump() << ": " << error;
    // A missing key fixes the whole message. For y it ends in "command
    // set_current_window_logical_position missing required key y". For wrong values just the
    // prefix is compared.
    if (row.missing_key != nullptr) {
      EXPECT_EQ(error, prefix + "command " + row.command + " missing required key " + row.missing_key);
    }
  }
  // The recordings accumulate over all rows, so one look at the end shows that no row touched the
  // hud window or wrote a log line.
  EXPECT_TRUE(shell.native("hud").calls.empty());
  EXPECT_TRUE(shell.lines.lines.empty());
}

TEST(CommandArguments, ChannelIsOptionalAndNullMeansMaintenance) {
  using sunset_updater::UpdateChannel;
  using Decoded = std::variant<UpdateChannel, std::string>;
  // Decoded holds either a channel or an error text, so each comparison checks which kind came
  // back as well as its value. Matching is case-sensitive, as the capitalised row shows.
  EXPECT_EQ(shell::channel_argument(Json::object()), Decoded(UpdateChannel::maintenance));
  EXPECT_EQ(shell::channel_argument({{"channel", nullptr}}), Decoded(UpdateChannel::maintenance));
  EXPECT_EQ(shell::channel_argument({{"channel", "maintenance"}}), Decoded(UpdateChannel::maintenance));
  EXPECT_EQ(shell::channel_argument({{"channel", "opensource"}}), Decoded(UpdateChannel::opensource));
  EXPECT_EQ(shell::channel_argument({{"channel", "Maintenance"}}),
            Decoded("unknown variant `Maintenance`, expected `maintenance` or `opensource`"));
  EXPECT_EQ(shell::channel_argument({{"channel", true}}),
            Decoded("invalid type: boolean, expected `maintenance` or `opensource`"));
}

TEST(WindowCommands, ActOnTheCallingWindowInlineOnTheUiThread) {
  Shell shell;
  // Whole numbers are numbers; members nobody reads are ignored.
  Reply placed = shell.call("hud", "set_hud_bounds", {{"x", 12}, {"y", 20.5}, {"width", 361}, {"height", 80}, {"extra", "z"}});
  ASSERT_TRUE(placed.ok) << placed.error.dump();
  EXPECT_TRUE(placed.value.is_null());
  // At a scale of 1 the values pass through, except that 20.5 rounds up to 21.
  EXPECT_EQ(shell.native("hud").calls, std::vector<std::string>{"set_window_pos(12,21,361,80,0x14)"});
  std::thread::id ui;
  shell.backend().on_ui([&] { ui = std::this_thread::get_id(); });
  // ui_thread_ was recorded while the command looked up its window. Equality with the UI thread
  // shows that the command ran there and was not handed to a worker.
  EXPECT_EQ(shell.ui_thread_, ui);

  Reply region = shell.call("hud", "set_hud_window_region",
                            {{"show", true}, {"hide", false}, {"restricted", true}, {"x", 4}, {"y", 6},
                             {"width", 160}, {"height", 60}, {"cornerRadius", 30}});
  ASSERT_TRUE(region.ok) << region.error.dump();
  // Position and size become edges: 4 + 160 = 164 and 6 + 60 = 66. The corner radius of 30 is
  // stored as a full corner width of 60.
  EXPECT_EQ(shell.native("hud").region, (platform::Region{platform::Region::Shape::RoundedRectangle, {4, 6, 164, 66}, 60}));
  EXPECT_TRUE(shell.native("hud").is_visible());
  EXPECT_TRUE(shell.native("main").calls.empty()) << "only the calling window is touched";

  // All arguments decode here, so the refusal comes from the command's own rule and arrives as
  // plain text without the "invalid args" prefix.
  const Reply invalid = shell.call("main", "set_hud_window_region",
                                   {{"show", true}, {"hide", true}, {"restricted", true}, {"x", 0}, {"y", 0},
                                    {"width", 10}, {"height", 10}, {"cornerRadius", 0}});
  EXPECT_EQ(error_of(invalid), "HUD window cannot be shown and hidden in one mutation");

  Reply hidden = shell.call("hud", "set_hud_window_borderless_visibility", {{"show", false}, {"hide", true}});
  ASSERT_TRUE(hidden.ok) << hidden.error.dump();
  // The region call above had made the window visible. After hiding, the reported style has no
  // visible bit left, just the popup bit the fake started with.
  EXPECT_EQ(hidden.value, (Json{{"visible", false}, {"style", "0x80000000"}, {"exstyle", "0x8000000"},
                                {"nonclient_policy", "use_window_style"}}));

  ASSERT_TRUE(shell.call("hud", "hide_and_clear_hud_window_region").ok);
  EXPECT_EQ(shell.native("hud").region, std::nullopt);

  ASSERT_TRUE(shell.call("hud", "set_hud_window_focusable", {{"focusable", true}}).ok);
  EXPECT_EQ(shell.desktop().foreground, shell.native("hud").id());
  ASSERT_TRUE(shell.call("hud", "set_hud_window_focusable", {{"focusable", false}}).ok);
  EXPECT_EQ(shell.desktop().foreground, Shell::kEditor);

  ASSERT_TRUE(shell.call("recording-control", "set_current_window_logical_position", {{"x", -10.5}, {"y", 3}}).ok);
  // Half a pixel rounds away from zero, so -10.5 becomes -11. The zero width and height are
  // placeholders, because this command keeps the size.
  EXPECT_EQ(shell.native("recording-control").calls.back(), "set_window_pos(-11,3,0,0,0x15)");
  ASSERT_TRUE(shell.call("recording-control", "redraw_current_window").ok);
  EXPECT_EQ(shell.native("recording-control").calls.back(), "redraw(0x585)");

  // Still the last line after the position and redraw calls, so those two log nothing.
  EXPECT_EQ(shell.lines.lines.back(), "[HUD] native focusable applied focusable=false");
}

// The lookup error must reach the page word for word, with no prefix, whether the command uses
// just the window or the desktop as well.
TEST(WindowCommands, FrameworkLookupFailuresAreTheAnswer) {
  Shell shell;
  shell.fail_native = "window \"hud\" has no X11 window";
  EXPECT_EQ(error_of(shell.call("hud", "redraw_current_window")), "window \"hud\" has no X11 window");
  EXPECT_EQ(error_of(shell.call("hud", "set_hud_window_focusable", {{"focusable", true}})),
            "window \"hud\" has no X11 window");
}

TEST(WindowCommands, HideRecordingControlActsOnThatWindowAndNeedsNone) {
  {
    // No recording-control window exists in this shell. That counts as success with a null value,
    // and nothing is logged because nothing was hidden.
    Shell shell({"main", "hud"});
    const Reply reply = shell.call("hud", "hide_recording_control_window");
    ASSERT_TRUE(reply.ok) << reply.error.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_TRUE(shell.lines.lines.empty());
  }
  Shell shell;
  ASSERT_TRUE(shell.call("hud", "hide_recording_control_window").ok);
  // The call came from hud, yet the hide lands on the recording-control window: the target is
  // fixed by label and not by the caller.
  EXPECT_EQ(shell.native("recording-control").calls, std::vector<std::string>{"show_window(hide)"});
  EXPECT_TRUE(shell.native("hud").calls.empty());
  EXPECT_EQ(shell.lines.lines, std::vector<std::string>{"[HUD] dedicated recording control hidden before main claim"});
}

TEST(UpdateCommands, DecodeInsideTheTaskAndAnswerUnavailableWithoutAnUpdater) {
  Shell shell;
  {
    std::lock_guard lock(shell.held.mutex);
    // Set before posting, so the hook queues the task instead of giving it to the runtime.
    shell.held.hold = true;
  }
  // The reply of a task command (even its argument error) waits for the task.
  auto pending = shell.backend().post("main", "sunset_update_check", {{"channel", "beta"}});
  // No answer within 200 ms shows that decoding did not happen ahead of the task. The wait also
  // gives the posted call time to reach the queue, since run_all takes just what is already there.
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  shell.held.run_all();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  const std::string error = error_of(pending.get());
  EXPECT_EQ(error.rfind("invalid args `manual` for command `sunset_update_check`", 0), 0u) << error;

  {
    std::lock_guard lock(shell.held.mutex);
    // From here on call() is used, and it would wait forever for a task left in the queue.
    shell.held.hold = false;
  }
  // These arguments decode, so the calls get as far as looking for the updater. With none managed,
  // every label tried receives the same answer.
  for (const char* label : {"main", "popup-update", "hud"}) {
    EXPECT_EQ(error_of(shell.call(label, "sunset_update_check", {{"manual", true}})), "update_unavailable");
    EXPECT_EQ(error_of(shell.call(label, "sunset_update_close", {{"id", 1}})), "update_unavailable");
    EXPECT_EQ(error_of(shell.call(label, "sunset_update_accept_terms", {{"id", 1}, {"termsSha256", "ab"}})),
              "update_unavailable");
    EXPECT_EQ(error_of(shell.call(label, "sunset_update_install", {{"id", 1}})), "update_unavailable");
  }
}

TEST(UpdateCommands, ReachTheUpdaterWithTheCallersLabel) {
  auto updater = std::make_shared<sunset_updater::UpdaterContext>(sunset_updater::Settings{},
                                                                   sunset_updater::Services{});
  // Reads the offers through with(), which passes the map to the lambda and wraps the result,
  // hence the dereference.
  auto has_offer = [&](std::uint64_t id) {
    return *updater->updates.with([&](auto& offers) { return offers.count(id) == 1; });
  };
  // Offer 5 is put straight into the map, so no update check is needed to have something to close.
  updater->updates.with([](auto& offers) { offers[5] = sunset_updater::PendingUpdate{}; });

  Shell shell({"main", "hud", "popup-update"},
              [&](appshell::Builder& b) { b.manage<sunset_updater::UpdaterContext>(updater); });
  // The refusal has the same text as a missing updater, so the reply alone does not tell the two
  // apart. The offer count below does.
  EXPECT_EQ(error_of(shell.call("hud", "sunset_update_close", {{"id", 5}})), "update_unavailable");
  EXPECT_TRUE(has_offer(5)) << "a window other than the updater's changes nothing";

  const Reply closed = shell.call("popup-update", "sunset_update_close", {{"id", 5}});
  ASSERT_TRUE(closed.ok) << closed.error.dump();
  EXPECT_TRUE(closed.value.is_null());
  EXPECT_FALSE(has_offer(5));

  // Offer 5 was closed above, so accepting its terms is refused even from main.
  EXPECT_EQ(error_of(shell.call("main", "sunset_update_accept_terms", {{"id", 5}, {"termsSha256", "00"}})),
            "update_unavailable");
}

// A real engine stand-in: a child in its own process group (the engine stop
// ends the engine's group), kept by a handle that knows whether it was killed.
class ChildProcess final : public shell::SidecarProcess {
 public:
  // The counter belongs to the test and must outlive this object, which may be destroyed by the
  // engine stop.
  explicit ChildProcess(int* kills) : kills_(kills) {}
  // Just counts and sends no signal. The real child can therefore end early only through the
  // process-group stop, and the test checks the two effects separately.
  void kill() override { ++*kills_; }

 private:
  int* kills_;
};

// Starts a child that lasts 30 seconds at most, so it goes away by itself even if a test fails
// early. On failure pid should stay -1, which the caller's ASSERT_GT catches.
pid_t spawn_sleeper() {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid. Without it the child would share
  // the test's group, and stopping the group would hit the test process too.
  posix_spawnattr_setpgroup(&attr, 0);
  // posix_spawnp takes non-const argument strings, so they are local arrays and not literals.
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, &attr, argv, environ), 0);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Whether the child has ended (reaped here, or already by the engine stop),
// waiting for at most a few seconds.
bool ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    // Ending by a signal counts as stopped; a normal exit, such as the sleep running out, gives
    // false.
    if (got == pid) return WIFSIGNALED(status);
    // ECHILD means that the child has already been reaped, here by the engine stop. Other errors
    // count as not ended. A result of 0 means still running, so the loop polls again.
    if (got < 0) return errno == ECHILD;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(KillSidecarForUpdate, StopsTheEngineForTheUpdaterWindowsOnly) {
  int kills = 0;
  const pid_t engine = spawn_sleeper();
  ASSERT_GT(engine, 0);
  // Opened while the child is certainly there, so the identity refers to this process.
  auto identity = platform::open_process_identity(static_cast<std::uint32_t>(engine));
  ASSERT_TRUE(identity.ok());
  auto state = std::make_shared<shell::SidecarChild>(std::make_unique<ChildProcess>(&kills), std::move(*identity));

  {
    // Nothing manages a SidecarChild here, so even main is refused. The error has to mention both
    // the missing state and the command.
    Shell unmanaged;
    const std::string error = error_of(unmanaged.call("main", "kill_sidecar_for_update"));
    EXPECT_NE(error.find("state"), std::string::npos) << error;
    EXPECT_NE(error.find("kill_sidecar_for_update"), std::string::npos) << error;
  }

  Shell shell({"main", "hud", "popup-update"}, [&](appshell::Builder& b) { b.manage<shell::SidecarChild>(state); });
  EXPECT_EQ(error_of(shell.call("hud", "kill_sidecar_for_update")), "kill_sidecar_for_update not allowed on window hud");
  // Signal 0 delivers nothing and just tests whether the process exists.
  EXPECT_EQ(kill(engine, 0), 0) << "a refused call leaves the engine running";

  const Reply stopped = shell.call("popup-update", "kill_sidecar_for_update");
  ASSERT_TRUE(stopped.ok) << stopped.error.dump();
  EXPECT_TRUE(stopped.value.is_null());
  EXPECT_EQ(kills, 1);
  EXPECT_TRUE(ended(engine)) << "the engine was stopped before the answer";

  // The engine is gone: nothing is held any more, the answer is immediate.
  const Reply again = shell.call("main", "kill_sidecar_for_update");
  ASSERT_TRUE(again.ok) << again.error.dump();
  // The first stop used up the handle, so a repeated call succeeds without a second kill.
  EXPECT_EQ(kills, 1);
}

}  // namespace
