// Runs the real shell for end-to-end tests: a private X display (unless one
// is given), a private session bus (where the tray's menu is published), a
// private data, runtime and configuration folder per shell, its standard
// error collected line by line, and handles on processes that stay valid
// whatever happens to their ids.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tq_e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A process watched through a pidfd: "ended" can never mean another process.
class Watched {
 public:
  Watched() = default;
  explicit Watched(pid_t pid);
  Watched(Watched&&) noexcept;
  Watched& operator=(Watched&&) noexcept;
  ~Watched();
  pid_t pid() const { return pid_; }
  bool valid() const { return fd_ >= 0; }
  // True once the process has ended (within the limit).
  bool ended(std::chrono::milliseconds within = 0ms) const;
  // Kills the process if it still runs (never another one with its id).
  void kill() const;

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Xvfb (when DISPLAY is not set) and a session bus, for the whole test program.
class Desktop {
 public:
  static Desktop& get();
  const std::string& display() const { return display_; }
  const std::string& bus() const { return bus_; }
  bool ok() const { return !display_.empty() && !bus_.empty(); }
  ~Desktop();

  // Whether a window of this process with this title is viewable.
  bool window_viewable(pid_t owner, const std::string& title);

 private:
  Desktop();
  std::string display_;
  std::string bus_;
  pid_t xvfb_ = -1;
  pid_t bus_daemon_ = -1;
};

// An X server of a test's own (Xvfb on a free display), for tests that take
// the display away from the shell.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();  // stops the server if it still runs
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // Ends the server (SIGKILL, as when it crashes) and waits for it.
  void kill_server();

 private:
  std::string display_;
  pid_t xvfb_ = -1;
};

// One folder tree per shell: data, runtime (0700), configuration, caches.
struct ShellHome {
  std::filesystem::path root;
  ShellHome();
  ~ShellHome();
};

class ShellProcess {
 public:
  // Starts `program` with `args` in `home`'s environment, plus `extra_env`
  // ("NAME=value" entries; one that names a variable of that environment,
  // DISPLAY say, takes its place).
  ShellProcess(const std::string& program, std::vector<std::string> args, const ShellHome& home,
               const std::vector<std::string>& extra_env = {});
  ~ShellProcess();  // kills the shell if it still runs

  pid_t pid() const { return pid_; }
  // Waits for a line of standard error containing `text`.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds within = 20s);
  bool has_line(const std::string& text);
  std::string all_output();
  // Waits until standard error is closed (the shell has ended and every
  // line is in); false on time-out.
  bool wait_output_closed(std::chrono::milliseconds within = 5s);
  // Waits for the shell to end; its exit code (or -signal), nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds within = 20s);
  // The moment the shell ended, as seen by wait_exit.
  std::chrono::steady_clock::time_point ended_at() const { return ended_at_; }

 private:
  void read_stderr(int fd);

  pid_t pid_ = -1;
  Watched watched_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool output_closed_ = false;
  bool reaped_ = false;
  int status_ = 0;
  std::chrono::steady_clock::time_point ended_at_{};
};

// The stand-in engine on 127.0.0.1:38420.
bool engine_healthy();
bool wait_engine_healthy(std::chrono::milliseconds within = 20s);
// Waits until nothing answers on the engine's port (the engine of a test
// before may still be on its way out); false when something still does.
bool wait_engine_gone(std::chrono::milliseconds within = 10s);
std::optional<Json> engine_process(const Json& body);  // POST /__standin/process

std::string base64(const std::string& bytes);

// The shell's tray item on the session bus: a bus name and the object path
// of its StatusNotifierItem.
struct TrayItem {
  std::string service;
  std::string path;
};
std::optional<TrayItem> find_tray_item(pid_t shell, std::chrono::milliseconds within = 10s);
// Properties of the item, read as a tray host reads them.
std::optional<std::string> tray_item_string(const TrayItem& item, const char* property);
std::optional<bool> tray_item_bool(const TrayItem& item, const char* property);
struct TrayToolTip {
  std::string icon, title, text;
};
std::optional<TrayToolTip> tray_item_tooltip(const TrayItem& item);
// The size of the first image of IconPixmap (when its data has that size).
std::optional<std::pair<int, int>> tray_item_pixmap_size(const TrayItem& item);
// The host's activation of the item (a primary click on the icon).
bool activate_tray_item(const TrayItem& item, int x, int y);

// The item of the shell's tray menu with this label, clicked through the
// menu that the tray item names.
bool click_tray_item(pid_t shell, const std::string& label);

// A tray host's StatusNotifierWatcher on the session bus, for as long as it
// lives: records the items that register with it and says a host is there.
class FakeTrayWatcher {
 public:
  FakeTrayWatcher();
  ~FakeTrayWatcher();
  FakeTrayWatcher(const FakeTrayWatcher&) = delete;
  FakeTrayWatcher& operator=(const FakeTrayWatcher&) = delete;
  bool ok() const;  // the watcher's well-known name is ours
  // The item registered by a connection of this process.
  std::optional<TrayItem> wait_item(pid_t owner, std::chrono::milliseconds within = 10s);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parent id and command line of a process from /proc.
std::optional<pid_t> parent_of(pid_t pid);
std::vector<std::string> command_line(pid_t pid);

// A process that runs `sleep` under exactly this id (clone3 with set_tid):
// nullopt with errno when the id cannot be had (EEXIST while it is in use).
std::optional<pid_t> spawn_with_pid(pid_t wanted);

}  // namespace tq_e2e
