// The HUD's views in the real shell: the shell's context (window table,
// embedded pages) and command handler under a private X display with
// openbox, the stand-in engine on its fixed port with test control, an X
// connection of its own that times the HUD's map, paint and unmap on the
// monotonic clock the stand-in stamps its frames with, and screenshots.
// Shared by the end-to-end tests and the latency bench.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appshell/appshell.hpp"

namespace hud_e2e {

using appshell::Json;
using namespace std::chrono_literals;

// Milliseconds on CLOCK_MONOTONIC.
double monotonic_ms();

// The stand-in engine (node) on 127.0.0.1:38420 with test control and a data
// folder of its own; killed with its folder at the end.
class Standin {
 public:
  static std::unique_ptr<Standin> start(const std::string& main_js, std::string* why);
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  // A test-control or engine request; the reply's JSON body (null when there is none), nullopt on failure.
  std::optional<Json> call(const std::string& method, const std::string& path, const Json& body = nullptr);
  // Send times of the frames sent since the last clear.
  std::vector<Json> sent_frames();
  void clear_sent();
  // The number of event-socket connections.
  std::size_t sockets();
  // Its data folder (the relay's port and token files are there).
  const std::filesystem::path& data_dir() const { return data_; }

 private:
  Standin() = default;
  pid_t pid_ = -1;
  std::filesystem::path data_;
};

// One X window's map, unmap and paint, timed as the events arrive on a
// connection of our own.
class XWatch {
 public:
  struct Event {
    enum Kind { Map, Unmap, Damage } kind;
    double at_ms;
  };
  explicit XWatch(std::uint64_t window);
  ~XWatch();
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;

  std::vector<Event> events();
  void clear();
  // The first event of a kind at or after `after_ms`, waiting up to `within`.
  std::optional<double> wait_for(Event::Kind kind, double after_ms, std::chrono::milliseconds within = 5s);

 private:
  void loop();
  void* display_ = nullptr;
  std::uint64_t window_ = 0;
  std::uint64_t damage_ = 0;
  int damage_event_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::thread thread_;
};

// The shell's windows with the shell's command handler, the loop on this
// thread and `scenario` on a second one.
class ShellWindows {
 public:
  explicit ShellWindows(appshell::AppHandle& app) : app_(app) {}

  appshell::WebviewWindow window(const std::string& label);
  // The X window of a label (0 when unknown).
  std::uint64_t xid(const std::string& label);
  // Runs a function body in a window's page (its argument as `args`).
  Json eval(const std::string& label, const std::string& body, const Json& args = nullptr,
            std::chrono::milliseconds limit = 10s);
  // Polls a page function until it answers `expected`.
  bool wait_page(const std::string& label, const std::string& body, const Json& expected,
                 std::chrono::milliseconds within = 10s);
  // Runs fn on the UI thread and waits for it.
  void on_ui(const std::function<void()>& fn);
  // Saves a PNG of a rectangle of the screen (what the X server shows there).
  bool screenshot(int x, int y, int width, int height, const std::filesystem::path& path);

  appshell::AppHandle& app() { return app_; }

 private:
  appshell::AppHandle& app_;
};

void run_shell(const std::function<void(ShellWindows&)>& scenario);

// The HUD's page is up: its view mounted and its first window run done.
bool wait_hud_ready(ShellWindows& shell);

}  // namespace hud_e2e
