// The real shell under X with the stand-in engine as its side program: how it
// starts the engine and copies its output, and how every way of ending it
// (tray "Quit", a second start with "--quit", the end of the session) stops
// the engine's whole process tree and nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "shell_harness.hpp"

namespace {

using namespace tq_e2e;

const std::string kShell = TQ_SHELL_BIN;

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(TQ_STANDIN_MAIN)) GTEST_SKIP() << "the stand-in engine is not built";
    if (!Desktop::get().ok()) GTEST_SKIP() << "no X display or session bus";
    ASSERT_TRUE(wait_engine_gone()) << "something already serves port 38420";
  }

  // Starts the shell and waits for its engine to answer.
  std::unique_ptr<ShellProcess> start(std::vector<std::string> args = {}) {
    auto shell = std::make_unique<ShellProcess>(kShell, std::move(args), home_);
    EXPECT_GT(shell->pid(), 0);
    EXPECT_TRUE(wait_engine_healthy()) << shell->all_output();
    return shell;
  }

  // The engine and the processes it started on request: a child and a
  // grandchild in its process group, and a child whose grandchild left for a
  // session of its own. Each watched through its own handle.
  struct Tree {
    Watched engine;
    std::vector<Watched> others;
    pid_t child = -1;
  };
  Tree spawn_tree(pid_t shell) {
    Tree tree;
    auto plain = engine_process({{"spawn_tree", Json::object()}});
    auto session = engine_process({{"spawn_tree", {{"new_session", true}}}});
    EXPECT_TRUE(plain && session);
    if (!plain || !session) return tree;
    const pid_t engine = (*plain)["pid"].get<pid_t>();
    EXPECT_EQ(parent_of(engine), shell) << "the engine is the shell's own child";
    tree.engine = Watched(engine);
    tree.child = (*plain)["child_pid"].get<pid_t>();
    for (const auto* r : {&*plain, &*session}) {
      tree.others.emplace_back((*r)["child_pid"].get<pid_t>());
      tree.others.emplace_back((*r)["grandchild_pid"].get<pid_t>());
    }
    for (const auto& w : tree.others) EXPECT_FALSE(w.ended()) << w.pid();
    return tree;
  }

  // An exit of the shell's own leaves no complaint of the toolkit on its
  // standard error (GLib's "CRITICAL **" and "WARNING **" lines, such as a
  // widget destroyed twice while cleaning up).
  static void expect_clean_stderr(ShellProcess& shell) {
    ASSERT_TRUE(shell.wait_output_closed());
    const std::string out = shell.all_output();
    for (const char* complaint : {"CRITICAL **", "WARNING **"})
      EXPECT_EQ(out.find(complaint), std::string::npos) << out;
  }

  // Survivors are reported, then killed, so that one failure does not leave
  // the engine's port taken for the tests after it.
  static void expect_gone(const Tree& tree, std::chrono::milliseconds within = 3s) {
    EXPECT_TRUE(tree.engine.ended(within)) << "engine " << tree.engine.pid();
    for (const auto& w : tree.others) EXPECT_TRUE(w.ended(within)) << "process " << w.pid();
    tree.engine.kill();
    for (const auto& w : tree.others) w.kill();
  }

  ShellHome home_;
};

TEST_F(ShellE2E, EngineGetsItsFixedArgumentsAndItsOutputReachesStderr) {
  auto shell = start();
  auto engine = engine_process(Json::object());
  ASSERT_TRUE(engine);
  const pid_t pid = (*engine)["pid"].get<pid_t>();
  EXPECT_EQ(parent_of(pid), shell->pid());
  auto argv = command_line(pid);
  ASSERT_GE(argv.size(), 4U);
  EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
            (std::vector<std::string>{"--serve", "--port", "38420"}));
  EXPECT_TRUE(argv[argv.size() - 4].ends_with("main.js")) << "nothing else is passed to the engine";

  ASSERT_TRUE(engine_process({{"stdout", base64("out \xff\xfe bytes\n")}, {"stderr", base64("err \xc3\x28 x\n")}}));
  EXPECT_TRUE(shell->wait_for_line("[sidecar stdout] out \xEF\xBF\xBD\xEF\xBF\xBD bytes")) << shell->all_output();
  EXPECT_TRUE(shell->wait_for_line("[sidecar stderr] err \xEF\xBF\xBD( x")) << shell->all_output();

  // An engine that ends by itself is reported once; the shell runs on.
  ASSERT_TRUE(engine_process({{"exit", 3}}));
  EXPECT_TRUE(shell->wait_for_line("[sidecar] terminated with code=3 signal=none"));
  EXPECT_FALSE(shell->wait_exit(300ms).has_value());
  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0);
}

TEST_F(ShellE2E, TrayQuitEndsWithZeroAndLeavesNoProcessOfTheTree) {
  auto shell = start();
  Tree tree = spawn_tree(shell->pid());
  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0) << shell->all_output();
  expect_gone(tree);
  EXPECT_FALSE(shell->has_line("sidecar cleanup result=failed"));
  expect_clean_stderr(*shell);
}

TEST_F(ShellE2E, TrayHostSeesTheTipAndItsActivationShowsTheSettingsWindow) {
  FakeTrayWatcher host;
  ASSERT_TRUE(host.ok()) << "cannot own the watcher's name on the test bus";
  auto shell = start({"--minimized"});
  const auto item = host.wait_item(shell->pid());
  ASSERT_TRUE(item) << "the tray never registered with the host\n" << shell->all_output();

  const auto tip = tray_item_tooltip(*item);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->title, "Talvenquirrel");
  EXPECT_EQ(tip->text, "");
  EXPECT_EQ(tray_item_string(*item, "Title"), "") << "the icon has no title";
  EXPECT_EQ(tray_item_string(*item, "Status"), "Active");
  EXPECT_EQ(tray_item_bool(*item, "ItemIsMenu"), false) << "a click is the item's own, not the menu's";
  EXPECT_EQ(tray_item_pixmap_size(*item), (std::pair{32, 32}));

  ASSERT_TRUE(shell->wait_for_line("[appshell] main window icon applied phase=before-show"));
  EXPECT_FALSE(Desktop::get().window_viewable(shell->pid(), "Talvenquirrel"));
  ASSERT_TRUE(activate_tray_item(*item, 40, 12));
  EXPECT_TRUE(shell->wait_for_line("[appshell] main window icon applied phase=after-show")) << shell->all_output();
  bool viewable = false;
  for (int i = 0; i < 100 && !viewable; ++i) {
    viewable = Desktop::get().window_viewable(shell->pid(), "Talvenquirrel");
    if (!viewable) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(viewable) << "the activation did not show the settings window";

  // The menu is the same as without a host.
  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0);
  expect_clean_stderr(*shell);
}

TEST_F(ShellE2E, CtrlCLeavesNothingOfTheTrayInTheRuntimeFolder) {
  auto shell = start();
  ASSERT_TRUE(find_tray_item(shell->pid())) << "no tray";
  ASSERT_EQ(::kill(shell->pid(), SIGINT), 0);
  ASSERT_EQ(shell->wait_exit(5s), 0) << shell->all_output();
  // What may stay: the single-instance lock and socket, which the next start
  // takes over.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.root / "run")) {
    const auto relative = std::filesystem::relative(entry.path(), home_.root / "run").string();
    if (relative != "com.talvenquirrel.app" && relative != "com.talvenquirrel.app/instance.lock" &&
        relative != "com.talvenquirrel.app/instance.sock") {
      left.push_back(relative);
    }
  }
  EXPECT_TRUE(left.empty()) << "left in the runtime folder: " << ::testing::PrintToString(left);
}

TEST_F(ShellE2E, SecondStartWithQuitEndsTheFirstWithZero) {
  auto first = start();
  Tree tree = spawn_tree(first->pid());
  ShellProcess second(kShell, {"--quit"}, home_);
  EXPECT_EQ(second.wait_exit(), 0) << second.all_output();
  EXPECT_EQ(first->wait_exit(), 0) << first->all_output();
  EXPECT_TRUE(first->has_line("[appshell] single-instance fired argv_quit=true"));
  expect_gone(tree);
  expect_clean_stderr(*first);
}

TEST_F(ShellE2E, SessionEndSignalEndsTheShellWithinTheBudgetAndKillsTheTree) {
  // SIGINT is what a terminal sends on Ctrl+C; the engine, in a process group
  // of its own, does not get it and must be stopped by the shell.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(sig));
    auto shell = start();
    Tree tree = spawn_tree(shell->pid());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(shell->pid(), sig), 0);
    ASSERT_EQ(shell->wait_exit(5s), 0) << shell->all_output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(shell->ended_at() - sent);
    EXPECT_LT(took.count(), 500) << "the shell took " << took.count() << " ms";
    expect_gone(tree, 0ms);
    EXPECT_FALSE(shell->has_line("sidecar cleanup result=failed")) << shell->all_output();
  }
}

// The processes whose environment carries this exact entry: everything the
// shell started (the engine and whatever the engine started) inherits it.
std::vector<pid_t> processes_marked(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(dir.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, entry) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

TEST_F(ShellE2E, SessionEndAtAnyMomentOfStartUpLeavesNoEngineBehind) {
  // Early signals land while the observer is installed, the context is built
  // and the windows are created; later ones during the start-up closure and
  // once the engine runs. Whenever one lands, the shell ends and nothing it
  // started outlives it.
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  const int delays_ms[] = {0, 40, 120, 250, 330, 420, 500, 600, 800, 1200, 2000};
  int round = 0;
  for (const int delay : delays_ms) {
    const int sig = signals[round % std::size(signals)];
    const std::string mark = "TQ_E2E_START_UP_ROUND=" + std::to_string(::getpid()) + "-" + std::to_string(round++);
    SCOPED_TRACE(std::string(::strsignal(sig)) + " after " + std::to_string(delay) + " ms");
    bool ended = false;
    {
      ShellProcess shell(kShell, {}, home_, {mark});
      ASSERT_GT(shell.pid(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      ASSERT_EQ(::kill(shell.pid(), sig), 0);
      const auto code = shell.wait_exit(5s);
      ended = code.has_value();
      EXPECT_TRUE(ended) << "the shell still runs 5 s after the signal\n" << shell.all_output();
      // Before the observer is in place the signal's default action ends it.
      if (ended) {
        EXPECT_TRUE(*code == 0 || *code == -sig) << *code << "\n" << shell.all_output();
      }
    }  // a shell still running is killed here
    std::vector<pid_t> left;
    for (int i = 0; i < 50; ++i) {
      left = processes_marked(mark);
      if (left.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    if (ended) {
      EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the shell's tree outlived it";
    }
    for (const pid_t pid : left) Watched(pid).kill();
    for (int i = 0; i < 100 && engine_healthy(); ++i) std::this_thread::sleep_for(20ms);
  }
}

TEST_F(ShellE2E, LosingTheDisplayStillStopsTheEngineTree) {
  // The X server goes away under the shell (it crashed, or the session is
  // being torn down before any signal arrives).
  PrivateDisplay x;
  ASSERT_TRUE(x.ok()) << "no Xvfb";
  ShellProcess shell(kShell, {}, home_, {"DISPLAY=" + x.display()});
  ASSERT_TRUE(wait_engine_healthy()) << shell.all_output();
  Tree tree = spawn_tree(shell.pid());
  x.kill_server();
  EXPECT_EQ(shell.wait_exit(5s), 1) << shell.all_output();
  EXPECT_TRUE(shell.has_line("[appshell] lost the connection to the display; exiting")) << shell.all_output();
  expect_gone(tree);
}

TEST_F(ShellE2E, MinimizedStartShowsNoWindowUntilASecondStartShowsIt) {
  auto shell = start({"--minimized"});
  ASSERT_TRUE(shell->wait_for_line("[appshell] main window icon applied phase=before-show"));
  EXPECT_FALSE(shell->has_line("phase=after-show"));
  EXPECT_FALSE(Desktop::get().window_viewable(shell->pid(), "Talvenquirrel"));

  ShellProcess second(kShell, {}, home_);
  EXPECT_EQ(second.wait_exit(), 0) << second.all_output();
  EXPECT_TRUE(shell->wait_for_line("[appshell] single-instance fired argv_quit=false"));
  EXPECT_TRUE(shell->wait_for_line("[appshell] main window icon applied phase=after-show"));
  bool viewable = false;
  for (int i = 0; i < 100 && !viewable; ++i) {
    viewable = Desktop::get().window_viewable(shell->pid(), "Talvenquirrel");
    if (!viewable) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(viewable);
  EXPECT_FALSE(shell->wait_exit(200ms).has_value()) << "a second start without --quit leaves the first running";

  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0);
  expect_clean_stderr(*shell);
}

TEST_F(ShellE2E, MissingEngineIsAFatalStartUpError) {
  // The program alone in a folder, without the engine beside it.
  const auto lonely = home_.root / "bin" / "talvenquirrel";
  std::filesystem::create_directories(lonely.parent_path());
  std::filesystem::copy_file(kShell, lonely);
  ShellProcess shell(lonely.string(), {}, home_);
  EXPECT_EQ(shell.wait_exit(), 101);
  EXPECT_TRUE(shell.has_line("failed to spawn talvenquirrel-engine sidecar")) << shell.all_output();
  EXPECT_FALSE(engine_healthy());
}

TEST_F(ShellE2E, AProcessThatTookAnIdOfTheTreeSurvivesTheStop) {
  auto shell = start();
  Tree tree = spawn_tree(shell->pid());
  ASSERT_GT(tree.child, 0);

  // The engine's first child dies and is reaped by the engine; an unrelated
  // process takes its id.
  ASSERT_EQ(::kill(tree.child, SIGKILL), 0);
  ASSERT_TRUE(tree.others[0].ended(3s));
  std::optional<pid_t> decoy;
  for (int i = 0; i < 100 && !decoy; ++i) {
    decoy = spawn_with_pid(tree.child);  // EEXIST until the engine has reaped it
    if (!decoy && errno != EEXIST) GTEST_SKIP() << "cannot choose a process id here: " << std::strerror(errno);
    if (!decoy) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(decoy.has_value());
  Watched decoy_watch(*decoy);

  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0);
  EXPECT_TRUE(tree.engine.ended(3s));
  for (std::size_t i = 1; i < tree.others.size(); ++i) EXPECT_TRUE(tree.others[i].ended(3s)) << tree.others[i].pid();
  EXPECT_FALSE(decoy_watch.ended(300ms)) << "the process that reused the id was killed";
  ::kill(*decoy, SIGKILL);
  ::waitpid(*decoy, nullptr, 0);
}

TEST_F(ShellE2E, TheEnginesIdStaysReservedAfterItEndsBySelf) {
  auto shell = start();
  auto engine = engine_process(Json::object());
  ASSERT_TRUE(engine);
  const pid_t pid = (*engine)["pid"].get<pid_t>();
  ASSERT_TRUE(engine_process({{"exit", 0}}));
  ASSERT_TRUE(shell->wait_for_line("[sidecar] terminated with code=0 signal=none"));

  // While the shell runs, nothing else can get the ended engine's id; if it
  // could, the stop must still leave that process alone.
  auto decoy = spawn_with_pid(pid);
  if (!decoy && errno != EEXIST) GTEST_SKIP() << "cannot choose a process id here: " << std::strerror(errno);
  std::optional<Watched> decoy_watch;
  if (decoy) decoy_watch.emplace(*decoy);
  EXPECT_FALSE(decoy.has_value()) << "the engine was reaped before it was stopped";

  ASSERT_TRUE(click_tray_item(shell->pid(), "Quit"));
  EXPECT_EQ(shell->wait_exit(), 0);
  if (decoy) {
    EXPECT_FALSE(decoy_watch->ended(300ms));
    ::kill(*decoy, SIGKILL);
    ::waitpid(*decoy, nullptr, 0);
  }
}

}  // namespace
