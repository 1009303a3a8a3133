// The update path end to end through the real shell (its test build, which
// takes the release feed, the signature key and the release server's trust
// anchors from the environment) with the stand-in engine as its side
// program: a page of the window "popup-update" calls the update commands as
// the update popup does, an HTTPS release server on loopback serves the feed
// and a signed package, and the package records what it finds when the
// shell's installer starts it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "page_script_driver.hpp"
#include "shell_harness.hpp"
#include "support/support.hpp"

namespace {

using namespace tq_e2e;
using updater_test::bytes_of;

constexpr const char* kVersion = "1.7.0";  // the manifest's version is 1.6.2
constexpr const char* kNotes = "Critical fixes.";
constexpr const char* kPackagePath = "/packages/talvenquirrel-1.7.0";
// The window whose page calls the update commands, as the update popup does.
constexpr const char* kWindow = "popup-update";

// The installer package: a signed shell script that writes to standard error
// (which it shares with the shell) which of the given processes still run,
// its arguments, where it was written and its session. The padding makes the
// download arrive in several chunks; the shell never reads it.
std::string package_script(const std::vector<pid_t>& watch) {
  std::string s = "#!/bin/sh\nalive=''\nfor p in";
  for (pid_t p : watch) s += " " + std::to_string(p);
  s += R"SH(; do
  if [ -e /proc/$p ] && [ "$(sed 's/.*) //' /proc/$p/stat | cut -c1)" != Z ]; then alive="$alive $p"; fi
done
dir=$(dirname "$0")
echo "[package] alive=$alive" >&2
echo "[package] args=$*" >&2
echo "[package] folder=$dir mode=$(stat -c %a "$dir") name=$(basename "$0")" >&2
echo "[package] pid=$$ session=$(cut -d' ' -f6 /proc/$$/stat)" >&2
echo "[package] done" >&2
exit 0
)SH";
  s += "# " + std::string(96 * 1024, 'x') + "\n";
  return s;
}

std::string feed(const updater_test::ReleaseServer& server, const std::string& signature) {
  Json doc = {{"version", kVersion},
              {"notes", kNotes},
              {"pub_date", "2026-01-15T10:00:00Z"},
              {"platforms",
               {{appshell::updater::default_target(), {{"url", server.url(kPackagePath)}, {"signature", signature}}}}}};
  return doc.dump();
}

// The line of `output` that starts with `prefix`, without it.
std::string field(const std::string& output, const std::string& prefix) {
  auto at = output.find(prefix);
  if (at == std::string::npos) return "(missing)";
  auto end = output.find('\n', at);
  return output.substr(at + prefix.size(), end - at - prefix.size());
}

// The engine and the processes it started on request, each watched through
// a handle of its own.
struct Tree {
  std::vector<pid_t> pids;
  std::vector<Watched> watched;
  bool all_ended(std::chrono::milliseconds within) const {
    bool all = true;
    for (const auto& w : watched) all = w.ended(within) && all;
    return all;
  }
  bool none_ended() const {
    for (const auto& w : watched) {
      if (w.ended()) return false;
    }
    return !watched.empty();
  }
};

class UpdaterShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(TQ_STANDIN_MAIN)) GTEST_SKIP() << "the stand-in engine is not built";
    if (!Desktop::get().ok()) GTEST_SKIP() << "no X display or session bus";
    ASSERT_TRUE(wait_engine_gone()) << "something already serves port 38420";
  }

  void TearDown() override {
    // Leave nothing behind when a stop failed.
    for (std::size_t i = 0; i < tree_.pids.size(); ++i) {
      if (!tree_.watched[i].ended()) ::kill(tree_.pids[i], SIGKILL);
    }
  }

  // Starts the test build with the release server, the key and the page
  // script, waits for its engine, and sets the engine's state so that the
  // update gate passes.
  std::unique_ptr<ShellProcess> start() {
    const auto script = home_.root / "page-script.js";
    std::ofstream(script) << page_.script();
    appshell::updater::ClientSettings client;
    release_.client_setup()(client);
    std::vector<std::string> env = {
        "TALVENQUIRREL_TESTBUILD_FEED_URL=" + release_.url("/latest.json"),
        "TALVENQUIRREL_TESTBUILD_PUBKEY=" + key_.pubkey_b64(),
        "TALVENQUIRREL_TESTBUILD_CA_FILE=" + client.ca_file,
        "TALVENQUIRREL_TESTBUILD_RELEASE_ADDRESS=127.0.0.1:" + std::to_string(release_.port()),
        "TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT=" + script.string(),
        "TALVENQUIRREL_TESTBUILD_PAGE_WINDOW=" + std::string(kWindow),
    };
    auto shell = std::make_unique<ShellProcess>(TQ_TESTBUILD_BIN, std::vector<std::string>{}, home_, env);
    EXPECT_GT(shell->pid(), 0);
    EXPECT_TRUE(wait_engine_healthy()) << shell->all_output();
    httplib::Client control("127.0.0.1", 38420);
    Json state = {{"eula_state", "ready"},
                  {"config", {{"setup_completed", true}}},
                  {"lockdown", {{"enabled", false}, {"managed", false}}}};
    auto put = control.Put("/__standin/state", state.dump(), "application/json");
    EXPECT_TRUE(put && put->status == 200) << "the stand-in's test control is not reachable";
    return shell;
  }

  // The engine with a child and a grandchild in its process group and, when
  // asked, a second child whose grandchild left for a session of its own.
  const Tree& spawn_tree(pid_t shell, bool with_new_session) {
    std::vector<Json> trees;
    auto plain = engine_process({{"spawn_tree", Json::object()}});
    EXPECT_TRUE(plain.has_value());
    if (!plain) return tree_;
    trees.push_back(*plain);
    if (with_new_session) {
      auto session = engine_process({{"spawn_tree", {{"new_session", true}}}});
      EXPECT_TRUE(session.has_value());
      if (session) trees.push_back(*session);
    }
    const pid_t engine = (*plain)["pid"].get<pid_t>();
    EXPECT_EQ(parent_of(engine), shell) << "the engine is the shell's own child";
    tree_.pids.push_back(engine);
    for (const auto& t : trees) {
      tree_.pids.push_back(t["child_pid"].get<pid_t>());
      tree_.pids.push_back(t["grandchild_pid"].get<pid_t>());
    }
    for (pid_t p : tree_.pids) tree_.watched.emplace_back(p);
    EXPECT_TRUE(tree_.none_ended());
    return tree_;
  }

  // Whether the installer made a folder in the shell's runtime folder (the
  // first place it writes a package to).
  bool package_written() const {
    for (const auto& entry : std::filesystem::directory_iterator(home_.root / "run")) {
      if (entry.path().filename().string().starts_with("appshell-update-")) return true;
    }
    return false;
  }

  ShellHome home_;
  PageScriptDriver page_;
  updater_test::ReleaseServer release_;
  updater_test::TestKey key_;
  Tree tree_;
};

// As the product asks: the settings window's check registers an offer and
// closes it; the popup registers it again by its version. The popup's offer.
Json check_close_candidate(PageScriptDriver& page) {
  auto check = page.call(kWindow, "sunset_update_check", {{"manual", false}});
  EXPECT_TRUE(check.ok()) << check.envelope.dump();
  if (!check.ok()) return Json();
  const Json info = check.value();
  const Json expected = {{"id", info["id"]},  {"version", kVersion},      {"body", kNotes},
                          {"available", true}, {"channel", "maintenance"}, {"migration", nullptr}};
  EXPECT_EQ(info, expected);

  auto closed = page.call(kWindow, "sunset_update_close", {{"id", info["id"]}});
  EXPECT_TRUE(closed.ok() && closed.value().is_null()) << closed.envelope.dump();

  auto candidate = page.call(kWindow, "sunset_update_candidate", {{"manual", false}, {"version", kVersion}});
  EXPECT_TRUE(candidate.ok()) << candidate.envelope.dump();
  if (!candidate.ok()) return Json();
  EXPECT_NE(candidate.value()["id"], info["id"]) << "a new offer";
  EXPECT_EQ(candidate.value()["version"], kVersion);
  return candidate.value();
}

const Json kRefused = {{"ok", false}, {"error", "update_unavailable"}};

struct Engine {
  const char* name;
  bool obeys_shutdown;  // leaves on the shutdown request; else it ignores it and SIGTERM
  bool new_session_grandchild;
};

void PrintTo(const Engine& engine, std::ostream* os) { *os << engine.name; }

class InstallThroughTheShell : public UpdaterShellE2E, public ::testing::WithParamInterface<Engine> {};

TEST_P(InstallThroughTheShell, StopsTheEngineTreeBeforeTheInstallerStartsAndEndsWithZero) {
  const Engine& engine = GetParam();
  auto shell = start();
  ASSERT_TRUE(page_.wait_hello(kWindow, 30s)) << shell->all_output();
  const Tree& tree = spawn_tree(shell->pid(), engine.new_session_grandchild);
  ASSERT_GE(tree.pids.size(), 3U);
  if (!engine.obeys_shutdown) {
    ASSERT_TRUE(engine_process({{"ignore_shutdown", true}, {"ignore_sigterm", true}}));
  }

  const std::string package = package_script(tree.pids);
  release_.serve_feed(feed(release_, key_.sign_b64(bytes_of(package))));
  release_.serve_package(kPackagePath, package);

  // The settings window checks for updates by itself once the engine reports
  // set-up done; that check comes soon after start (unless the window read
  // the settings before the test set them). Counted from here, the requests
  // to the feed are this test's.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       release_.request_count("/latest.json") == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  const auto feed_requests = release_.request_count("/latest.json");

  const Json offer = check_close_candidate(page_);
  ASSERT_TRUE(offer.is_object());

  const int download = page_.send(kWindow, "sunset_update_download", {{"id", offer["id"]}}, "onEvent");
  auto downloaded = page_.wait_reply(download);
  ASSERT_TRUE(downloaded.ok()) << downloaded.envelope.dump();
  EXPECT_TRUE(downloaded.value().is_null());
  ASSERT_TRUE(page_.wait_message(download, "Finished", 10s));
  const auto messages = page_.messages(download);
  ASSERT_GE(messages.size(), 3U);
  EXPECT_EQ(messages.front(), Json({{"data", {{"contentLength", package.size()}}}, {"event", "Started"}}));
  EXPECT_EQ(messages.back(), Json({{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress") << messages[i];
    ASSERT_EQ(messages[i].size(), 2U) << messages[i];
    received += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size()) << "the chunks add up to the package";
  EXPECT_GT(messages.size(), 3U) << "the package came in one chunk; the test wants several";
  EXPECT_EQ(release_.request_count("/latest.json"), feed_requests + 1) << "the candidate reuses the check";
  EXPECT_EQ(release_.request_count(kPackagePath), 1U);
  EXPECT_TRUE(tree.none_ended()) << "the download stopped the engine";

  const auto asked = std::chrono::steady_clock::now();
  page_.send(kWindow, "sunset_update_install", {{"id", offer["id"]}});
  ASSERT_EQ(shell->wait_exit(20s), 0) << shell->all_output();
  const auto took = shell->ended_at() - asked;
  ASSERT_TRUE(shell->wait_for_line("[package] done", 10s)) << shell->all_output();

  const std::string out = shell->all_output();
  EXPECT_EQ(field(out, "[package] alive="), "") << "processes of the engine ran when the installer started";
  EXPECT_EQ(field(out, "[package] args="), "--passive --wait-pid " + std::to_string(shell->pid()));
  const std::string folder = field(out, "[package] folder=");
  EXPECT_TRUE(folder.starts_with((home_.root / "run" / "appshell-update-").string())) << folder;
  EXPECT_TRUE(folder.ends_with(" mode=700 name=update-installer")) << folder;
  const std::string pid = field(out, "[package] pid=");
  EXPECT_EQ(pid.substr(pid.find(" session=") + 9), pid.substr(0, pid.find(' '))) << "a session of its own: " << pid;
  EXPECT_TRUE(tree.all_ended(0ms)) << "a process of the engine's tree outlived the shell";

  if (engine.obeys_shutdown) {
    EXPECT_LT(took, 4s) << "an engine that left is not waited for";
  } else {
    EXPECT_GE(took, 5s) << "an engine that stays is given its five seconds";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, InstallThroughTheShell,
                         ::testing::Values(Engine{"EngineLeavesOnShutdown", true, false},
                                           Engine{"EngineIgnoresShutdownAndTerm", false, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UpdaterShellE2E, PackageWithABadSignatureIsNeverWrittenOrRun) {
  auto shell = start();
  ASSERT_TRUE(page_.wait_hello(kWindow, 30s)) << shell->all_output();
  const Tree& tree = spawn_tree(shell->pid(), false);
  ASSERT_GE(tree.pids.size(), 3U);

  // Signed with the configured key, but over other bytes than those served.
  const std::string package = package_script(tree.pids);
  std::string tampered = package;
  tampered.replace(tampered.find("exit 0"), 6, "exit 1");
  release_.serve_feed(feed(release_, key_.sign_b64(bytes_of(package))));
  release_.serve_package(kPackagePath, tampered);

  const Json offer = check_close_candidate(page_);
  ASSERT_TRUE(offer.is_object());
  const int download = page_.send(kWindow, "sunset_update_download", {{"id", offer["id"]}}, "onEvent");
  auto downloaded = page_.wait_reply(download);
  ASSERT_TRUE(downloaded.answered);
  EXPECT_EQ(downloaded.envelope, kRefused);
  EXPECT_TRUE(page_.wait_message(download, "Started", 10s)) << "the package was fetched";
  for (const auto& m : page_.messages(download)) EXPECT_NE(m["event"], "Finished");

  // Nothing was kept, so nothing can be installed: the offer is used up and
  // the engine runs on.
  EXPECT_EQ(page_.call(kWindow, "sunset_update_install", {{"id", offer["id"]}}).envelope, kRefused);
  EXPECT_EQ(page_.call(kWindow, "sunset_update_install", {{"id", offer["id"]}}).envelope, kRefused);
  EXPECT_FALSE(package_written());
  EXPECT_TRUE(engine_healthy()) << "the engine was stopped for a package that failed its check";
  EXPECT_TRUE(tree.none_ended());
  EXPECT_FALSE(shell->wait_exit(0ms).has_value()) << shell->all_output();

  ASSERT_EQ(::kill(shell->pid(), SIGTERM), 0);
  EXPECT_EQ(shell->wait_exit(), 0);
  EXPECT_TRUE(tree.all_ended(3s));
  EXPECT_FALSE(shell->has_line("[package]")) << shell->all_output();
  EXPECT_FALSE(package_written());
}

// The shipped program carries none of the test build's overrides: the names
// of its variables are in the test build and nowhere in `talvenquirrel`.
TEST(ShippedShell, TakesNoUpdaterOverrideFromTheEnvironment) {
  auto contains = [](const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes.find(needle) != std::string::npos;
  };
  for (const char* name : {"TALVENQUIRREL_TESTBUILD_FEED_URL", "TALVENQUIRREL_TESTBUILD_PUBKEY",
                           "TALVENQUIRREL_TESTBUILD_CA_FILE", "TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT"}) {
    EXPECT_TRUE(contains(TQ_TESTBUILD_BIN, name)) << name;
    EXPECT_FALSE(contains(TQ_SHELL_BIN, name)) << name;
  }
}

}  // namespace
