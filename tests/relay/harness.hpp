// What the relay's end-to-end tests drive: the relay on a pseudo-terminal
// that the test owns (it types, resizes, signals and reads the screen), the
// stand-in engine as a process on a free port, and a scratch folder with the
// fake agent on PATH.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/pty.hpp"
#include "platform/terminal.hpp"

namespace relay_e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Polls a condition that no event announces, until it holds or the deadline.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A scratch folder: bin/ with the fake agent as claude and codex, data/, home/, work/.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "relay-e2e-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const char* d : {"bin", "data", "home", "work dir"}) std::filesystem::create_directories(root_ / d);
    for (const char* name : {"claude", "codex"}) std::filesystem::copy_file(TQ_FAKE_AGENT, root_ / "bin" / name);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root() const { return root_; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path work() const { return root_ / "work dir"; }
  std::filesystem::path report() const { return root_ / "agent-report.json"; }

  // The relay's whole environment for a run in this folder.
  std::vector<std::string> env(bool wt_session = true) const {
    std::vector<std::string> e = {"PATH=" + bin().string(), "HOME=" + (root_ / "home").string(),
                                  "TALVENQUIRREL_DATA_DIR=" + data().string(), "FAKE_AGENT_REPORT=" + report().string(),
                                  "TERM=xterm-256color", "http_proxy=http://127.0.0.1:9", "HTTP_PROXY=http://127.0.0.1:9"};
    if (wt_session) e.push_back("WT_SESSION=test");
    return e;
  }

  // The fake agent's report, once it has written it.
  std::optional<json> agent_report(std::chrono::milliseconds limit = 10s) const {
    std::optional<json> out;
    eventually(
        [&] {
          if (!std::filesystem::exists(report())) return false;
          out = json::parse(read_text(report()), nullptr, false);
          return !out->is_discarded();
        },
        limit);
    return out;
  }

 private:
  std::filesystem::path root_;
};

// The stand-in engine as a process (test controls on) on a free port.
class StandinEngine {
 public:
  // Its output goes to a log file beside the data directory (a pipe that
  // nobody reads would stop it once full or closed).
  explicit StandinEngine(const std::filesystem::path& data_dir) {
    std::string log = data_dir.string() + "-standin-" + std::to_string(++count()) + ".log";
    pid_ = ::fork();
    if (pid_ == 0) {
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::string dir = data_dir.string();
      ::execlp("node", "node", TQ_STANDIN_MAIN, "--serve", "--port", "0", "--test-control", "--data-dir", dir.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    std::string text;
    eventually([&] {
      text = read_text(log);
      return std::regex_search(text, m, listening);
    }, 20s);
    if (std::regex_search(text, m, listening)) port_ = std::stoi(m[1]);
    if (port_ == 0) ADD_FAILURE() << "the stand-in engine did not start: " << text;
  }
  ~StandinEngine() { stop(); }
  StandinEngine(const StandinEngine&) = delete;
  StandinEngine& operator=(const StandinEngine&) = delete;

  bool up() const { return port_ != 0; }
  int port() const { return port_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

  json call(const std::string& method, const std::string& path, const json& body = nullptr) const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    httplib::Headers h;
    httplib::Result r = method == "GET"   ? c.Get(path.c_str(), h)
                        : method == "PUT" ? c.Put(path.c_str(), h, body.dump(), "application/json")
                                          : c.Post(path.c_str(), h, body.dump(), "application/json");
    if (!r) {
      ADD_FAILURE() << method << " " << path << ": no reply from the stand-in engine";
      return json{{"error", "no reply"}};
    }
    json out = json::parse(r->body, nullptr, false);
    if (r->status >= 400) return json{{"error", r->status}, {"body", r->body}};
    return out;
  }

  void connect_agents() const {
    call("PUT", "/api/config", json{{"claude_hud_enabled", true}, {"codex_hud_enabled", true}});
  }
  json sessions() const { return call("GET", "/__standin/managed-sessions")["sessions"]; }
  std::vector<json> requests_to(const std::string& part) const {
    std::vector<json> out;
    json all = call("GET", "/__standin/requests");
    for (auto& r : all["requests"]) {
      if (r["path"].get<std::string>().find(part) != std::string::npos) out.push_back(r);
    }
    return out;
  }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

// A fresh terminal's settings (cooked mode), the relay's starting point.
inline termios cooked_mode() {
  platform::PtySpawnOptions probe;
  probe.program = "/bin/true";
  auto p = platform::PtyChild::spawn(probe);
  termios t = platform::read_terminal_mode(p->master()).value();
  int st;
  ::waitpid(p->pid(), &st, 0);
  return t;
}

// The relay running on a pseudo-terminal that the test owns.
class RelayRun {
 public:
  RelayRun(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& cwd,
           platform::TerminalSize size = {30, 100})
      : RelayRun(TQ_RELAY, with_name("talvenquirrel_cli", std::move(args)), std::move(env), cwd, size) {}

  // Runs a shell command line on the terminal instead (for redirections).
  static std::unique_ptr<RelayRun> shell(const std::string& script, std::vector<std::string> env,
                                         const std::filesystem::path& cwd) {
    return std::unique_ptr<RelayRun>(new RelayRun("/bin/sh", {"sh", "-c", script}, std::move(env), cwd, {30, 100}));
  }

  RelayRun(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
           const std::filesystem::path& cwd, platform::TerminalSize size)
      : initial_(cooked_mode()) {
    platform::PtySpawnOptions o;
    o.program = program;
    o.argv = std::move(argv);
    o.env = std::move(env);
    o.working_directory = cwd.string();
    o.size = size;
    o.mode = &initial_;
    auto child = platform::PtyChild::spawn(o);
    if (!child.ok()) {
      ADD_FAILURE() << "cannot start the relay: " << child.error().message;
      return;
    }
    child_.emplace(std::move(child.value()));
    // Keep the terminal alive after the relay ends, so its settings can be read.
    slave_ = ::open(::ptsname(child_->master()), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~RelayRun() {
    if (child_ && !exit_status_) {
      ::kill(child_->pid(), SIGKILL);
      wait_exit(5s);
    }
    if (slave_ >= 0) ::close(slave_);
  }

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  const std::string& screen() const { return screen_; }

  // Reads the screen until `pred` holds; false at the deadline.
  bool wait_screen(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit = 10s) {
    auto deadline = Clock::now() + limit;
    while (!pred(screen_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !child_) return false;
      pump(static_cast<int>(left));
    }
    return true;
  }
  bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = 10s) {
    return wait_screen([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
  }

  // Waits until the fake agent has reported exactly `expected` as its input.
  bool wait_agent_input(const std::string& expected, std::chrono::milliseconds limit = 10s) {
    return wait_screen([&](const std::string& screen) { return parse_input(screen).bytes == expected; }, limit);
  }

  void type(const std::string& bytes) { ASSERT_EQ(::write(child_->master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void resize(platform::TerminalSize size) { ASSERT_TRUE(child_->resize(size).ok()); }

  // Waits for the relay to end, reading its screen meanwhile; a `read_pause`
  // plays a slow terminal that takes one small block at a time.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s, std::chrono::milliseconds read_pause = 0ms) {
    if (exit_status_) return exit_status_;
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && child_) {
      if (read_pause.count() > 0) {
        std::this_thread::sleep_for(read_pause);
        pump(0, 4096);
      } else {
        pump(20);
      }
      auto st = child_->try_wait();
      if (!st.ok()) break;
      if (st.value()) {
        exit_status_ = st.value();
        while (pump(50)) {
        }  // whatever is still in the terminal
        break;
      }
    }
    return exit_status_;
  }

  termios initial_mode() const { return initial_; }
  termios mode() const { return platform::read_terminal_mode(child_->master()).value(); }

  // Every block of input the fake agent reported, joined, with the time of each.
  struct Input {
    std::string bytes;
    std::vector<std::pair<long, std::string>> blocks;
  };
  Input agent_input() const { return parse_input(screen_); }
  static Input parse_input(const std::string& screen) {
    Input in;
    static const std::regex line(R"(IN (\d+) ([0-9a-f]+)\r\n)");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), line); it != std::sregex_iterator(); ++it) {
      std::string hex = (*it)[2];
      std::string bytes;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      in.bytes += bytes;
      in.blocks.emplace_back(std::stol((*it)[1]), bytes);
    }
    return in;
  }

 private:
  static std::vector<std::string> with_name(std::string name, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(name));
    return args;
  }

  // Reads what the terminal has within `timeout_ms`; false when nothing came.
  bool pump(int timeout_ms, std::size_t most = 8192) {
    pollfd p{child_->master(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[8192];
    ssize_t n = ::read(child_->master(), buf, std::min(most, sizeof buf));
    if (n <= 0) return false;
    screen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  termios initial_;
  std::optional<platform::PtyChild> child_;
  int slave_ = -1;
  std::string screen_;
  std::optional<int> exit_status_;
};

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

inline std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace relay_e2e
