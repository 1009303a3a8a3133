// The popups through the real shell (the updater's test build, which takes
// its release feed, signature key and trust anchors from the environment)
// with the stand-in engine as its side program: the settings window's
// automatic update check brings up the update popup, which downloads and
// installs from an HTTPS release server on loopback; the engine's pushes
// bring up the review and error popups; a stopped engine brings up the
// backend-disconnect notice. A script in each popup's page reads and clicks
// what a person would; every popup is kept as a screenshot in
// build/screenshots/.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "page_script_driver.hpp"
#include "shell_harness.hpp"
#include "support/support.hpp"
#include "window_shot.hpp"

namespace {

using namespace tq_e2e;
using updater_test::bytes_of;

constexpr const char* kVersion = "1.7.0";  // the manifest's version is 1.6.2
constexpr const char* kPackagePath = "/packages/talvenquirrel-1.7.0";
// Release notes with markup in them: the popup must show it as text.
constexpr const char* kNotes =
    "## Fixes\n- **Dictation** starts again after the computer wakes\n- Fewer dropped words\n\n"
    "<img src=x onerror=alert(1)> <script>alert(2)</script>";

struct Size {
  int width, height;
};
constexpr Size kUpdateWindow{412, 480};
constexpr Size kReviewWindow{432, 520};
constexpr Size kErrorWindow{412, 320};

// The signed installer package: it writes to standard error (shared with the
// shell) which of the processes listed in `watch_file` still run, its
// arguments and where it was written. The list is read when it runs, so the
// package (and its signature) is fixed before the shell starts.
std::string package_script(const std::filesystem::path& watch_file) {
  std::string s = "#!/bin/sh\nalive=''\nfor p in $(cat '" + watch_file.string() + "')";
  s += R"SH(; do
  if [ -e /proc/$p ] && [ "$(sed 's/.*) //' /proc/$p/stat | cut -c1)" != Z ]; then alive="$alive $p"; fi
done
dir=$(dirname "$0")
echo "[package] alive=$alive" >&2
echo "[package] args=$*" >&2
echo "[package] folder=$dir mode=$(stat -c %a "$dir") name=$(basename "$0")" >&2
echo "[package] done" >&2
exit 0
)SH";
  s += "# " + std::string(256 * 1024, 'x') + "\n";
  return s;
}

std::string field(const std::string& output, const std::string& prefix) {
  auto at = output.find(prefix);
  if (at == std::string::npos) return "(missing)";
  auto end = output.find('\n', at);
  return output.substr(at + prefix.size(), end - at - prefix.size());
}

std::filesystem::path screenshot_path(const std::string& name) {
  return std::filesystem::path(TQ_SCREENSHOT_DIR) / (name + ".png");
}

// The lines the stand-in kept of a source's log uploads (several windows may
// ship under one source, so a line may come more than once).
std::vector<std::string> shipped_lines(const std::string& source) {
  httplib::Client control("127.0.0.1", 38420);
  auto res = control.Get("/__standin/logs");
  std::vector<std::string> out;
  if (!res || res->status != 200) return out;
  auto doc = Json::parse(res->body, nullptr, false);
  if (!doc.is_object() || !doc["lines"].contains(source)) return out;
  for (const auto& l : doc["lines"][source]) out.push_back(l.get<std::string>());
  return out;
}

// The distinct shipped lines that match (each line carries its time).
std::set<std::string> shipped_matching(const std::string& source, const std::regex& pattern) {
  std::set<std::string> out;
  for (const auto& l : shipped_lines(source)) {
    if (std::regex_search(l, pattern)) out.insert(l);
  }
  return out;
}

bool standin_post(const std::string& path, const Json& body) {
  httplib::Client control("127.0.0.1", 38420);
  auto res = control.Post(path, body.dump(), "application/json");
  return res && res->status == 200;
}

std::vector<Json> recorded_posts(const std::string& path) {
  httplib::Client control("127.0.0.1", 38420);
  auto res = control.Get("/__standin/requests");
  std::vector<Json> out;
  if (!res || res->status != 200) return out;
  auto doc = Json::parse(res->body, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& r : doc["requests"]) {
    if (r["method"] == "POST" && r["path"] == path) out.push_back(Json::parse(r["body"].get<std::string>(), nullptr, false));
  }
  return out;
}

class PopupsShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(TQ_STANDIN_MAIN)) GTEST_SKIP() << "the stand-in engine is not built";
    if (!Desktop::get().ok()) GTEST_SKIP() << "no X display or session bus";
    ASSERT_TRUE(wait_engine_gone()) << "something already serves port 38420";
  }

  void TearDown() override {
    for (auto& w : extra_) w.kill();
    for (std::size_t i = 0; i < tree_pids_.size(); ++i) {
      if (!tree_[i].ended()) ::kill(tree_pids_[i], SIGKILL);
    }
  }

  // The engine's state as it starts: the agreement accepted, set-up done,
  // the settings window's announcements seen, Lockdown Mode off (its
  // default), and these settings.
  void engine_state(const Json& settings) {
    const auto data = home_.root / "data";
    Json config = settings;
    config["setup_completed"] = true;
    if (!config.contains("dismissed_offer_ids")) config["dismissed_offer_ids"] = Json::array({"open-source-transition-2026", "gemini-3-5-flash"});
    std::ofstream(data / "settings.json") << config.dump();
    std::ofstream(data / "eula.json") << Json({{"version", "1.0"}}).dump();
  }

  std::unique_ptr<ShellProcess> start() {
    const auto script = home_.root / "page-script.js";
    std::ofstream(script) << driver_.script();
    appshell::updater::ClientSettings client;
    release_.client_setup()(client);
    std::vector<std::string> env = {
        "TALVENQUIRREL_TESTBUILD_FEED_URL=" + release_.url("/latest.json"),
        "TALVENQUIRREL_TESTBUILD_PUBKEY=" + key_.pubkey_b64(),
        "TALVENQUIRREL_TESTBUILD_CA_FILE=" + client.ca_file,
        "TALVENQUIRREL_TESTBUILD_RELEASE_ADDRESS=127.0.0.1:" + std::to_string(release_.port()),
        "TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT=" + script.string(),
        "TALVENQUIRREL_TESTBUILD_PAGE_WINDOW=popup-update,popup-review,popup-error",
    };
    auto shell = std::make_unique<ShellProcess>(TQ_TESTBUILD_BIN, std::vector<std::string>{}, home_, env);
    EXPECT_GT(shell->pid(), 0);
    EXPECT_TRUE(wait_engine_healthy()) << shell->all_output();
    for (const char* label : {"popup-update", "popup-review", "popup-error"}) {
      EXPECT_TRUE(driver_.wait_hello(label)) << label << "\n" << shell->all_output();
    }
    return shell;
  }

  void serve_feed(const std::string& signature, const std::string& version = kVersion) {
    Json doc = {{"version", version},
                {"notes", kNotes},
                {"pub_date", "2026-01-15T10:00:00Z"},
                {"platforms",
                 {{appshell::updater::default_target(),
                   {{"url", release_.url(kPackagePath)}, {"signature", signature}}}}}};
    release_.serve_feed(doc.dump());
  }

  // The engine with a child and a grandchild of its own, listed in `watch_file()`.
  void spawn_tree(pid_t shell) {
    auto tree = engine_process({{"spawn_tree", Json::object()}});
    ASSERT_TRUE(tree.has_value());
    const pid_t engine = (*tree)["pid"].get<pid_t>();
    EXPECT_EQ(parent_of(engine), shell);
    tree_pids_ = {engine, (*tree)["child_pid"].get<pid_t>(), (*tree)["grandchild_pid"].get<pid_t>()};
    std::ofstream list(watch_file());
    for (pid_t p : tree_pids_) {
      tree_.emplace_back(p);
      list << p << "\n";
    }
  }

  std::filesystem::path watch_file() const { return home_.root / "watch-pids"; }

  Json wait_storage(const std::string& label, const std::string& key, const Json& wanted,
                    std::chrono::milliseconds within = 10s) {
    const auto until = std::chrono::steady_clock::now() + within;
    Json value;
    do {
      value = driver_.run(label, {{"op", "storage"}, {"key", key}});
      if (value == wanted) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return value;
  }

  bool tree_all_ended(std::chrono::milliseconds within) const {
    bool all = !tree_.empty();
    for (const auto& w : tree_) all = w.ended(within) && all;
    return all;
  }
  bool tree_none_ended() const {
    for (const auto& w : tree_) {
      if (w.ended()) return false;
    }
    return !tree_.empty();
  }

  std::optional<unsigned long> wait_window(pid_t shell, Size size, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (auto w = viewable_window_of_size(Desktop::get().display(), shell, size.width, size.height)) return w;
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(100ms);
    }
  }

  bool wait_window_gone(pid_t shell, Size size, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (!viewable_window_of_size(Desktop::get().display(), shell, size.width, size.height)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  // Keeps what the window shows once it has settled: unchanged over 1.5 s
  // (a window that was hidden resumes painting only after a moment, then
  // plays its entrance).
  void shoot(unsigned long window, const std::string& name) {
    std::optional<WindowPixels> last;
    int same = 0;
    const auto until = std::chrono::steady_clock::now() + 15s;
    std::this_thread::sleep_for(1s);
    while (same < 3) {
      std::this_thread::sleep_for(500ms);
      auto now = read_window(Desktop::get().display(), window);
      ASSERT_TRUE(now.has_value()) << name << ": the window cannot be read";
      same = last && *now == *last && now->visible_pixels() > 0 ? same + 1 : 0;
      last = std::move(now);
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << name << ": what the window shows did not settle";
        break;
      }
    }
    EXPECT_TRUE(save_png(*last, screenshot_path(name))) << name;
  }

  bool package_written() const {
    for (const auto& entry : std::filesystem::directory_iterator(home_.root / "run")) {
      if (entry.path().filename().string().starts_with("appshell-update-")) return true;
    }
    return false;
  }

  ShellHome home_;
  PageScriptDriver driver_;
  updater_test::ReleaseServer release_;
  updater_test::TestKey key_;
  std::vector<pid_t> tree_pids_;
  std::vector<Watched> tree_;
  std::vector<Watched> extra_;
};

const std::string kUpdateCard = "[data-view=\"popup-update\"]";
const std::string kUpdateNow = "[data-view=\"popup-update\"] [data-slot=\"primary-button\"]";

TEST_F(PopupsShellE2E, AutomaticCheckShowsTheOfferAndInstallsTheCheckedPackageAfterStoppingTheEngine) {
  engine_state({{"theme", "light"}});
  // The package comes in two halves, the second only when the test says so.
  const std::string package = package_script(watch_file());
  serve_feed(key_.sign_b64(bytes_of(package)));
  release_.serve_package_stalled(kPackagePath, package);
  auto shell = start();
  spawn_tree(shell->pid());
  ASSERT_EQ(tree_pids_.size(), 3U);

  // The settings window checks when it starts; nobody asks for it.
  const auto popup = wait_window(shell->pid(), kUpdateWindow, 30s);
  ASSERT_TRUE(popup.has_value()) << shell->all_output();
  const std::string card = driver_.wait_text("popup-update", kUpdateCard, "Update available");
  EXPECT_NE(card.find("Update available"), std::string::npos) << card;
  EXPECT_NE(card.find("v1.7.0"), std::string::npos) << card;
  EXPECT_NE(card.find("Dictation starts again after the computer wakes"), std::string::npos) << card;
  EXPECT_NE(card.find("<img src=x onerror=alert(1)> <script>alert(2)</script>"), std::string::npos)
      << "markup in the notes is shown as text: " << card;
  shoot(*popup, "popup-update-light");
  driver_.run("popup-update", {{"op", "theme"}, {"theme", "dark"}});
  shoot(*popup, "popup-update-dark");
  driver_.run("popup-update", {{"op", "theme"}, {"theme", "light"}});
  // Shown once per version: the settings window remembers it.
  EXPECT_EQ(wait_storage("popup-update", "talvenquirrel:lastShownUpdateVersion", kVersion), kVersion);
  EXPECT_EQ(release_.request_count("/latest.json"), 1U) << "one check; the popup's look-up reuses it";

  driver_.run("popup-update", {{"op", "watch"}, {"selector", "[data-slot=\"progress-line\"]"}});
  ASSERT_TRUE(driver_.click("popup-update", kUpdateNow));
  ASSERT_TRUE(release_.wait_until_stalled(20s)) << shell->all_output();
  // Half the package is in: the bar and its line say how far.
  const std::regex halfway("Updating Talvenquirrel[\\s\\S]*Downloading… [1-9][0-9]?%");
  const std::string half = driver_.wait_text_matching("popup-update", kUpdateCard, halfway);
  EXPECT_TRUE(std::regex_search(half, halfway)) << half;
  shoot(*popup, "popup-update-downloading");
  EXPECT_TRUE(tree_none_ended()) << "the download stopped the engine";

  release_.release();
  ASSERT_EQ(shell->wait_exit(30s), 0) << shell->all_output();
  ASSERT_TRUE(shell->wait_for_line("[package] done", 10s)) << shell->all_output();
  const std::string out = shell->all_output();
  EXPECT_EQ(field(out, "[package] alive="), "") << "processes of the engine ran when the installer started";
  EXPECT_EQ(field(out, "[package] args="), "--passive --wait-pid " + std::to_string(shell->pid()));
  EXPECT_TRUE(field(out, "[package] folder=").ends_with(" mode=700 name=update-installer")) << out;
  EXPECT_TRUE(tree_all_ended(0ms));
  EXPECT_EQ(release_.request_count(kPackagePath), 1U);
}

TEST_F(PopupsShellE2E, PackageWithABadSignatureShowsTheFailureAndIsNeverWrittenOrRun) {
  engine_state({});
  // Signed with the configured key, but over other bytes than those served.
  const std::string package = package_script(watch_file());
  std::string tampered = package;
  tampered.replace(tampered.find("exit 0"), 6, "exit 1");
  serve_feed(key_.sign_b64(bytes_of(package)));
  release_.serve_package(kPackagePath, tampered);
  auto shell = start();
  spawn_tree(shell->pid());

  const auto popup = wait_window(shell->pid(), kUpdateWindow, 30s);
  ASSERT_TRUE(popup.has_value()) << shell->all_output();
  ASSERT_NE(driver_.wait_text("popup-update", kUpdateCard, "Update available").find("v1.7.0"), std::string::npos);
  ASSERT_EQ(wait_storage("popup-update", "talvenquirrel:lastShownUpdateVersion", kVersion), kVersion);

  ASSERT_TRUE(driver_.click("popup-update", kUpdateNow));
  const std::string card = driver_.wait_text("popup-update", kUpdateCard, "Install didn't finish");
  EXPECT_NE(card.find("Install didn't finish. Right-click the tray icon, Quit, and try again."), std::string::npos) << card;
  EXPECT_NE(card.find("Try again"), std::string::npos) << card;
  shoot(*popup, "popup-update-failed");
  // The automatic check may offer this version again.
  EXPECT_EQ(wait_storage("popup-update", "talvenquirrel:lastShownUpdateVersion", Json()), Json());

  EXPECT_EQ(release_.request_count(kPackagePath), 1U) << "the package was fetched";
  EXPECT_FALSE(package_written());
  EXPECT_TRUE(engine_healthy()) << "the engine was stopped for a package that failed its check";
  EXPECT_TRUE(tree_none_ended());
  EXPECT_FALSE(shell->wait_exit(0ms).has_value()) << shell->all_output();

  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  EXPECT_EQ(shell->wait_exit(), 0);
  EXPECT_FALSE(shell->has_line("[package]")) << shell->all_output();
  EXPECT_FALSE(package_written());
}

// Waits until the engine holds a connection of the settings window's socket.
// The settings window, the HUD and the recording control each hold a socket.
// The settings window's may well come last (its root waits for the
// agreement's status), and only it acts on the engine's pushes (and shows
// the backend-disconnect notice only once it was connected): wait for all
// three. A page that loaded before the engine answered tries again after
// 1, 2, 4, 8, 16 and then every 30 s, so its socket may open up to 30 s after
// the engine is up.
constexpr std::size_t kSocketWindows = 3;

bool wait_socket_client(std::chrono::milliseconds within = 45s) {
  const auto until = std::chrono::steady_clock::now() + within;
  httplib::Client control("127.0.0.1", 38420);
  do {
    auto res = control.Get("/__standin/sockets");
    if (res && res->status == 200) {
      auto doc = Json::parse(res->body, nullptr, false);
      if (doc.is_object() && doc["clients"].size() >= kSocketWindows) return true;
    }
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// What the engine knows of the windows' sockets, for a failure's message:
// the connections it holds and the socket lines the windows shipped.
std::string socket_report() {
  std::string out = "engine's socket clients: ";
  httplib::Client control("127.0.0.1", 38420);
  if (auto res = control.Get("/__standin/sockets"); res && res->status == 200) {
    auto doc = Json::parse(res->body, nullptr, false);
    if (doc.is_object()) {
      for (auto& c : doc["clients"]) c.erase("received");
      out += doc["clients"].dump();
    }
  }
  out += "\nshipped lines:\n";
  for (const char* source : {"main", "hud"}) {
    for (const auto& l : shipped_matching(source, std::regex("\\[(WS|Popup|Review|App)\\]"))) {
      out += std::string(source) + ": " + l + "\n";
    }
  }
  return out;
}

TEST_F(PopupsShellE2E, EnginePushesBringUpTheReviewAndErrorPopups) {
  engine_state({{"customer_email", "ada@example.org"}});
  serve_feed(key_.sign_b64(bytes_of("none")), "1.6.2");  // nothing newer
  auto shell = start();
  ASSERT_TRUE(wait_socket_client()) << shell->all_output() << socket_report();
  const std::string review = "[data-view=\"popup-review\"]";
  const std::string error = "[data-view=\"popup-error\"]";

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    driver_.run("popup-review", {{"op", "theme"}, {"theme", theme}});
    ASSERT_TRUE(standin_post("/__standin/emit", {{"fixture", "popups/review-prompt"}}));
    const auto popup = wait_window(shell->pid(), kReviewWindow, 15s);
    ASSERT_TRUE(popup.has_value()) << shell->all_output() << socket_report();
    EXPECT_NE(driver_.wait_text("popup-review", review, "working for you").find("How's Talvenquirrel working for you?"),
              std::string::npos);
    shoot(*popup, "popup-review-" + theme);
    if (theme == "light") {
      ASSERT_TRUE(driver_.click("popup-review", review + " [data-slot=\"text-link-button\"]"));  // "Maybe later"
    } else {
      // With the contact address known, the stars are enabled and the rating goes out with it.
      ASSERT_TRUE(driver_.click("popup-review", review + " [aria-label=\"4 out of 5 stars\"]"));
      EXPECT_NE(driver_.wait_text("popup-review", review, "Thanks for the feedback").find("Thanks for the feedback"),
                std::string::npos);
    }
    EXPECT_TRUE(wait_window_gone(shell->pid(), kReviewWindow, 10s));
  }
  EXPECT_EQ(recorded_posts("/api/review"), std::vector<Json>({{{"rating", 4}, {"customer_email", "ada@example.org"}}}));
  EXPECT_EQ(recorded_posts("/api/review/dismiss"), std::vector<Json>({{{"reason", "later"}}, {{"reason", "later"}}}));

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    driver_.run("popup-error", {{"op", "theme"}, {"theme", theme}});
    ASSERT_TRUE(standin_post("/__standin/emit", {{"fixture", theme == "light" ? "popups/error-dialog" : "popups/error-dialog-second"}}));
    const auto popup = wait_window(shell->pid(), kErrorWindow, 15s);
    ASSERT_TRUE(popup.has_value()) << shell->all_output();
    const std::string title = theme == "light" ? "Microphone unavailable" : "Disk full";
    EXPECT_NE(driver_.wait_text("popup-error", error, title).find(title), std::string::npos);
    shoot(*popup, "popup-error-" + theme);
    ASSERT_TRUE(driver_.click("popup-error", error + " [data-slot=\"primary-button\"]"));  // "Okay"
    EXPECT_TRUE(wait_window_gone(shell->pid(), kErrorWindow, 10s));
  }

  // A message far longer than the window: it scrolls inside the card, with
  // the title and "Okay" in the window.
  std::string words;
  for (int i = 0; words.size() < 700; ++i) words += "The engine could not finish step " + std::to_string(i) + ". ";
  const Json long_notice = {{"type", "error.dialog"},
                            {"code", "transcription_failed"},
                            {"title", "Transcription failed"},
                            {"message", words + "/home/ada/" + std::string(120, 'x') + ".wav"},
                            {"retry_action", ""}};
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    driver_.run("popup-error", {{"op", "theme"}, {"theme", theme}});
    ASSERT_TRUE(standin_post("/__standin/push", {{"frame", long_notice}}));
    const auto popup = wait_window(shell->pid(), kErrorWindow, 15s);
    ASSERT_TRUE(popup.has_value()) << shell->all_output();
    EXPECT_NE(driver_.wait_text("popup-error", error, "Transcription failed").find("Transcription failed"), std::string::npos);
    shoot(*popup, "popup-error-long-" + theme);
    for (const std::string& part : std::vector<std::string>{"#popup-error-title", error + " [data-slot=\"primary-button\"]"}) {
      const Json box = driver_.run("popup-error", {{"op", "box"}, {"selector", part}});
      ASSERT_TRUE(box.is_object()) << part;
      EXPECT_GE(box["top"].get<double>(), 0) << part;
      EXPECT_LE(box["bottom"].get<double>(), box["window_height"].get<double>()) << part;
      EXPECT_LE(box["right"].get<double>(), box["window_width"].get<double>()) << part;
    }
    const Json message = driver_.run("popup-error", {{"op", "box"}, {"selector", "#popup-error-message"}});
    ASSERT_TRUE(message.is_object());
    EXPECT_GT(message["scroll_height"].get<double>(), message["client_height"].get<double>());
    ASSERT_TRUE(driver_.click("popup-error", error + " [data-slot=\"primary-button\"]"));  // "Okay"
    EXPECT_TRUE(wait_window_gone(shell->pid(), kErrorWindow, 10s));
  }

  // Each showing waited for its popup's ready, which a hidden popup window
  // gives once its card is laid out: none waited out the time-out (the
  // settings window ships its log lines every 10 s).
  const std::regex waited("\\[Popup\\] show resolved label=popup-(review|error) wait_ms=\\d+");
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (shipped_matching("main", waited).size() < 6 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(shipped_matching("main", waited).size(), 6U) << socket_report();
  EXPECT_EQ(shipped_matching("main", std::regex("\\[Popup\\] ready timeout label=popup-(review|error)")).size(), 0U);

  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  EXPECT_EQ(shell->wait_exit(), 0);
}

TEST_F(PopupsShellE2E, StoppedEngineBringsUpTheBackendNoticeUntilTheEngineIsBack) {
  engine_state({});
  serve_feed(key_.sign_b64(bytes_of("none")), "1.6.2");
  auto shell = start();
  ASSERT_TRUE(wait_socket_client()) << shell->all_output() << socket_report();

  const auto dropped = std::chrono::steady_clock::now();
  ASSERT_TRUE(standin_post("/__standin/process", {{"exit", 0}}));
  ASSERT_TRUE(shell->wait_for_line("[sidecar] terminated", 10s)) << shell->all_output();
  // The socket's attempts fail at 0, 1, 3 and 7 s: the notice follows the fourth.
  const auto popup = wait_window(shell->pid(), kErrorWindow, 25s);
  ASSERT_TRUE(popup.has_value()) << shell->all_output() << socket_report();
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, 5s);
  const std::string card = driver_.wait_text("popup-error", "[data-view=\"popup-error\"]", "stopped responding");
  EXPECT_NE(card.find("Talvenquirrel stopped responding"), std::string::npos) << card;
  EXPECT_NE(card.find("Restart Talvenquirrel to recover. Antivirus software can sometimes interrupt it."),
            std::string::npos)
      << card;
  shoot(*popup, "popup-error-backend-disconnect");
  EXPECT_TRUE(viewable_window_of_size(Desktop::get().display(), shell->pid(), kErrorWindow.width, kErrorWindow.height))
      << "the notice stays while the engine is away";

  // The engine back on the same data folder: the notice goes by itself.
  ShellProcess engine(TQ_ENGINE_LAUNCHER, {"--serve", "--port", "38420"}, home_);
  ASSERT_TRUE(wait_engine_healthy()) << engine.all_output();
  EXPECT_TRUE(wait_window_gone(shell->pid(), kErrorWindow, 15s));

  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  EXPECT_EQ(shell->wait_exit(), 0);
}

}  // namespace
