// Start-up, run events, exit and clean-up, window closing, the UI-thread
// door and the tray, on the headless backend.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "appshell/tray.hpp"
#include "harness.hpp"

namespace appshell {
namespace {

using test::Harness;

// Takes whole applications on the headless backend from build to clean-up and checks what plugins,
// handlers and callers on other threads see of it. Harness runs the loop for most tests, and
// `h.loop->join()` gives the exit code; tests about a failed build or an early end call
// `build_with_backend` themselves. Handlers write into vectors and flags in the test body, so
// these must outlive the application. An empty `on_ui` call is used as a barrier: once it returns,
// the work queued before it has run, and its results can be checked.
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~RecordingPlugin() override { log_.push_back(name_ + " destroyed"); }
  std::string name() const override { return name_; }
  Status init(AppHandle&, const Json&) override {
    log_.push_back(name_ + " init");
    return {};
  }
  // Only Exit is logged, which is enough to show where the plugins hear of it relative to the run
  // callback.
  void on_run_event(AppHandle&, RunEvent& e) override {
    if (e.kind == RunEvent::Kind::Exit) log_.push_back(name_ + " exit");
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

const char* kind_name(RunEvent::Kind k) {
  switch (k) {
    case RunEvent::Kind::Ready: return "ready";
    case RunEvent::Kind::ExitRequested: return "exit-requested";
    case RunEvent::Kind::Exit: return "exit";
    case RunEvent::Kind::WindowEvent: return "window";
  }
  // Reached only by a value outside the enumerators, and it keeps every path returning a string.
  return "?";
}

TEST(Lifecycle, RunEventsComeOnceAndExitPrecedesCleanUp) {
  std::vector<std::string> log;
  Builder b;
  b.plugin(std::make_unique<RecordingPlugin>(log, "first"));
  b.plugin(std::make_unique<RecordingPlugin>(log, "second"));
  b.setup([&](App&) -> Status {
    log.push_back("setup");
    return {};
  });
  // Lets exactly one request be refused: the first test sees 1 and leaves 0, so the second sees 0
  // and lets the exit through.
  int prevent = 1;
  Harness h(std::move(b), {test::window("main")}, test::default_grants(), [&](AppHandle& app, RunEvent& e) {
    // Window events are skipped because their entries could land among those the exact comparison
    // below expects.
    if (e.kind == RunEvent::Kind::WindowEvent) return;
    log.push_back(kind_name(e.kind));
    if (e.kind == RunEvent::Kind::ExitRequested && prevent-- > 0) e.prevent_exit();
    // A count of 1 here proves that the window still exists while Exit is handled, so clean-up has
    // not reached it yet.
    if (e.kind == RunEvent::Kind::Exit) log.push_back("windows at exit=" + std::to_string(app.webview_windows().size()));
  });
  // From another thread: the first request is prevented, the second ends the loop.
  std::thread([&] { h.handle().exit(3); }).join();
  // Waits until the refused request has been dealt with, so that the two requests are handled one
  // after the other.
  h.fake->on_ui([] {});
  std::thread([&] { h.handle().exit(7); }).join();
  // The refused request leaves nothing behind: the code is that of the request that ended the
  // loop, 7 and not 3.
  EXPECT_EQ(h.loop->join(), 7);
  // Plugins hear of the exit in the order they were added, after the run callback, and are
  // destroyed in the reverse order.
  EXPECT_EQ(log, (std::vector<std::string>{"first init", "second init", "setup", "ready", "exit-requested",
                                           "exit-requested", "exit", "windows at exit=1", "first exit",
                                           "second exit", "second destroyed", "first destroyed"}));
  // After the end, the door to the UI thread is shut.
  EXPECT_FALSE(h.handle().run_on_main_thread([] {}).ok());
  EXPECT_FALSE(h.handle().get_webview_window("main").has_value());
}

TEST(Lifecycle, AnExitAskedForBeforeRunEndsItWithoutTheStartUpClosure) {
  // A session that ends while the application is still being built: the
  // request is kept, and run ends at once with its code and the Exit event.
  std::vector<std::string> log;
  Builder b;
  b.plugin(std::make_unique<RecordingPlugin>(log, "first"));
  b.setup([&](App&) -> Status {
    log.push_back("setup");
    return {};
  });
  // Built without Harness, since the exit has to be asked for after the build and before the loop
  // starts.
  auto app = b.build_with_backend(testing::test_context({test::window("main")}),
                                  std::make_unique<testing::HeadlessBackend>());
  ASSERT_TRUE(app.ok());
  app->handle().exit(4);
  app->handle().exit(5);  // the first request holds
  const int code = app->run_return([&](AppHandle&, RunEvent& e) {
    if (e.kind != RunEvent::Kind::WindowEvent) log.push_back(kind_name(e.kind));
  });
  EXPECT_EQ(code, 4);
  // Neither "setup", "ready" nor "exit-requested" appears. The plugin is already destroyed
  // although `app` is still in scope, so `run_return` cleans up before it returns.
  EXPECT_EQ(log, (std::vector<std::string>{"first init", "exit", "first exit", "first destroyed"}));
}

TEST(Lifecycle, AFailingSetupEndsWith101AndTheMessage) {
  Builder b;
  b.setup([](App&) -> Status { return Error("window main not found"); });
  auto backend = std::make_unique<testing::HeadlessBackend>();
  auto app = b.build_with_backend(testing::test_context({test::window("main")}), std::move(backend));
  ASSERT_TRUE(app.ok());
  ::testing::internal::CaptureStderr();
  int code = app->run_return(nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  // Compares all of the captured text, so a further line on stderr during the run would fail the
  // test too.
  EXPECT_EQ(err, "Failed to setup app: window main not found\n");
}

TEST(Lifecycle, APluginThatFailsToInitStopsTheBuild) {
  struct Failing : Plugin {
    std::string name() const override { return "single-instance"; }
    Status init(AppHandle&, const Json&) override { return Error("socket taken"); }
  };
  Builder b;
  b.plugin(std::make_unique<Failing>());
  auto app = b.build_with_backend(testing::test_context({test::window("main")}),
                                  std::make_unique<testing::HeadlessBackend>());
  ASSERT_FALSE(app.ok());
  // The text joins the plugin's own name and the message from its init, so both must reach the
  // caller unchanged.
  EXPECT_EQ(app.error().message, "plugin single-instance failed to initialise: socket taken");
}

TEST(Lifecycle, CloseRequestsHideWhenPreventedAndDestroyOtherwise) {
  Harness h(Builder{}, {test::window("main"), test::window("popup-error", "/popup/error")});
  auto main = *h.handle().get_webview_window("main");
  // The window is captured by value because the harness, declared earlier, outlives the local
  // `main` and may still call this handler.
  main.on_window_event([main](WindowEvent& e) {
    if (e.kind != WindowEvent::Kind::CloseRequested) return;
    e.prevent_close();
    (void)main.hide();
  });
  ASSERT_TRUE(main.show().ok());
  // A prevented close is still a successful command: the page gets ok, the window stays known and
  // is merely hidden.
  ASSERT_TRUE(h.call("main", "plugin:window|close", {{"label", "main"}}).ok);
  EXPECT_TRUE(h.handle().get_webview_window("main").has_value());
  EXPECT_FALSE(*main.is_visible());

  bool destroyed_seen = false;
  auto popup = *h.handle().get_webview_window("popup-error");
  popup.on_window_event([&](WindowEvent& e) { destroyed_seen |= e.kind == WindowEvent::Kind::Destroyed; });
  // This close comes from the backend instead of a page, and no handler prevents it. The checks
  // follow at once, so they rely on `fire_window_event` returning only when the close has been
  // carried out.
  WindowEvent close;
  close.kind = WindowEvent::Kind::CloseRequested;
  h.fake->fire_window_event("popup-error", close);
  EXPECT_TRUE(destroyed_seen);
  EXPECT_FALSE(h.handle().get_webview_window("popup-error").has_value());
  // A handle may outlive its window; using it then gives an error that names the label.
  EXPECT_EQ(popup.show().error().message, "window \"popup-error\" not found");
}

TEST(Lifecycle, RunOnMainThreadIsInlineThereAndOrderedElsewhere) {
  std::vector<int> order;
  std::thread::id setup_thread;
  bool inline_in_setup = false;
  Builder b;
  b.setup([&](App& app) -> Status {
    setup_thread = std::this_thread::get_id();
    // Read right after the call returns, so it is true only if the closure ran inline. A queued
    // closure would still be waiting for setup to finish.
    bool ran = false;
    (void)app.handle().run_on_main_thread([&] { ran = true; });
    inline_in_setup = ran;
    return {};
  });
  Harness h(std::move(b));
  EXPECT_TRUE(inline_in_setup);
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      (void)h.handle().run_on_main_thread([&order, &setup_thread, i] {
        // A call run on the wrong thread adds nothing and leaves the vector short of 100. As only
        // one thread writes to it, no lock is needed.
        if (std::this_thread::get_id() == setup_thread) order.push_back(i);
      });
  });
  // Both waits are needed: the join ensures that all 100 calls are posted, the barrier after it
  // that they have run.
  worker.join();
  h.fake->on_ui([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(Lifecycle, WindowOperationsFromAWorkerAreCarriedToTheUiThread) {
  Harness h(Builder{});
  auto hud = *h.handle().get_webview_window("hud");
  std::thread([&] {
    EXPECT_TRUE(hud.set_size(LogicalSize{160, 80}).ok());
    EXPECT_TRUE(hud.show().ok());
    // Read back with no barrier between, so `set_size` must have taken effect by the time it
    // returned to the worker.
    EXPECT_EQ(hud.outer_size()->width, 160);
    EXPECT_TRUE(*hud.is_visible());
    EXPECT_FALSE(hud.native_handle().ok());  // UI thread only
  }).join();
}

// Replies on their way from task workers, each holding the application
// (as a reply does while it is handed to the UI thread), when the
// application is destroyed: its destruction waits for them, so no worker is
// left to release it last (which would make the runtime join its own thread).
TEST(Lifecycle, AnAppDestroyedWhileRepliesAreInFlightGoesCleanly) {
  constexpr int kHeld = 6;
  constexpr int kQuick = 40;
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> answered{0};
  std::atomic<bool> app_gone{false};
  Builder b;
  // Six held tasks each block a worker, so 8 workers leave two free for the quick ones. With fewer
  // than six, `started` could not reach `kHeld`.
  b.task_workers(kHeld + 2);
  b.invoke_handler([&](Invoke& invoke) {
    // Read before the invoke is moved from below; the task then gets the flag by value.
    const bool held = invoke.command() == "held";
    if (!held && invoke.command() != "quick") return false;
    // The task runs on after this handler has returned, so it must own the invoke instead of
    // referring to the parameter.
    auto call = std::make_shared<Invoke>(std::move(invoke));
    AppHandle app = call->app();
    // `call`, `app` and `held` are copied into the task, while the counters and flags are reached
    // by reference. That works because the test destroys the harness before those locals go.
    app.runtime().spawn([&, call, app, held] {
      if (held) {
        {
          std::lock_guard lock(mutex);
          ++started;
        }
        cv.notify_all();
        // Until the application starts going (the runtime takes no more
        // work) or, failing that, is gone.
        while (!app_gone && app.runtime().spawn([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      call->resolve(Json{{"main_thread", call->app().on_main_thread()}});
      // Counted after the reply is handed over, whether or not it still reaches the page, so the
      // total measures finished tasks and not delivered replies.
      ++answered;
    });
    return true;
  });
  // Held by pointer so that the test can destroy it at a chosen moment and still inspect the
  // counters and futures.
  auto h = std::make_unique<Harness>(std::move(b));
  std::vector<std::future<testing::Reply>> replies;
  // In order: once the held calls have started, the quick ones were taken.
  for (int i = 0; i < kQuick; ++i) replies.push_back(h->fake->post("hud", "quick"));
  for (int i = 0; i < kHeld; ++i) replies.push_back(h->fake->post("main", "held"));
  {
    std::unique_lock lock(mutex);
    // The predicate covers tasks that started before the wait began, and the time limit turns a
    // stall into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == kHeld; }));
  }
  h.reset();  // the loop ends, then the application goes
  app_gone = true;
  EXPECT_EQ(answered.load(), kHeld + kQuick) << "every worker was done before the application went";
  // Those answered in time came back; the rest were dropped with the loop.
  for (auto& reply : replies) {
    // A zero wait suffices because each future must be settled by now, either with a reply or by
    // its promise having been destroyed.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // `get` throws `future_error` when the promise went without a value, which is an accepted
    // outcome here; a reply that did arrive must be ok.
    try {
      EXPECT_TRUE(reply.get().ok);
    } catch (const std::future_error&) {
    }
  }
}

TEST(Lifecycle, HandlersThatThrowAreReportedAndTheLoopGoesOn) {
  Harness h(Builder{});
  ASSERT_TRUE(h.handle().listen("boom", [](const Event&) { throw std::runtime_error("listener broke"); }).ok());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(h.handle().emit("boom", nullptr).ok());
  // An int carries no message, so its report is checked only for the general text, unlike the
  // listener's exception above.
  ASSERT_TRUE(h.handle().run_on_main_thread([] { throw 7; }).ok());
  // The throwing call runs on the UI thread. Without this wait the capture could end before its
  // report is written.
  h.fake->on_ui([] {});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[appshell] an event listener failed: listener broke"), std::string::npos) << err;
  EXPECT_NE(err.find("[appshell] a queued call failed"), std::string::npos) << err;
  // Still running and answering.
  EXPECT_TRUE(h.call("main", "plugin:window|is_visible", {{"label", "main"}}).ok);
}

TEST(Lifecycle, TrayMenuAndIconEventsReachTheirHandlers) {
  std::vector<std::string> seen;
  Builder b;
  b.setup([&](App& app) -> Status {
    // This local ends with setup, yet the icon is found later on, so the application and not this
    // variable keeps it alive.
    auto tray = TrayIconBuilder("main")
                    .menu(Menu::with_items({MenuItem::with_id("settings", "Settings"), MenuItem::with_id("quit", "Quit")}))
                    .tooltip("Example")
                    .show_menu_on_left_click(false)
                    .on_menu_event([&](AppHandle& handle, const MenuEvent& e) {
                      seen.push_back("menu " + e.id);
                      if (e.id == "quit") handle.exit(0);
                    })
                    .on_tray_icon_event([&](AppHandle&, const TrayIconEvent& e) {
                      seen.push_back("icon " + e.id + (e.kind == TrayIconEvent::Kind::DoubleClick ? " double" : " click"));
                    })
                    .build(app.handle());
    // A tray that cannot be built makes setup fail with the same error.
    return tray.ok() ? Status() : Status(tray.error());
  });
  Harness h(std::move(b));
  auto shown = h.fake->tray("main");
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->tooltip, "Example");
  ASSERT_EQ(shown->menu.items.size(), 2u);
  EXPECT_EQ(shown->menu.items[1].text, "Quit");
  EXPECT_FALSE(shown->show_menu_on_left_click);

  TrayIconEvent dbl;
  dbl.kind = TrayIconEvent::Kind::DoubleClick;
  // The event sets no id, yet the handler sees "main": it is filled in from the tray the event is
  // fired at.
  h.fake->fire_tray_icon_event("main", dbl);
  h.fake->click_tray_menu("main", "settings");
  h.fake->click_tray_menu("main", "quit");
  // The quit handler's `exit(0)` ends the loop. Joining first also means that `seen` is no longer
  // being written when it is compared.
  EXPECT_EQ(h.loop->join(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"icon main double", "menu settings", "menu quit"}));
  EXPECT_FALSE(h.fake->tray("main").has_value());  // removed at clean-up
}

}  // namespace
}  // namespace appshell
