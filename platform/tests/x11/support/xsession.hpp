// Test support: a private X display (Xvfb) with the openbox window manager,
// started for one test process and stopped with it, plus helpers to wait for
// X state with a deadline while GTK's main loop keeps running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq_test {

class XSession {
 public:
  // Starts Xvfb on a free display (150-199) and openbox on it, waits until the
  // window manager is up, and sets DISPLAY for this process. Null (with the
  // reason in *why) when either cannot be started. Both get SIGTERM when the
  // calling thread ends, so call it from the thread that outlives the session
  // (the main thread): a killed test process leaves no server behind.
  static std::unique_ptr<XSession> start(std::string* why);
  ~XSession();  // stops openbox, then Xvfb
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }

 private:
  XSession() = default;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

// Iterates GTK's main loop until `done` holds or the deadline passes; returns
// the last value of `done`.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

// Polls `done` every 10 ms until it holds or the deadline passes, without
// touching GTK (for threads other than the UI thread).
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

// A plain X client window on its own connection: another application's
// window, for foreground hand-over tests. Mapped on creation.
class ForeignWindow {
 public:
  explicit ForeignWindow(const char* title);
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  std::uint64_t id() const { return window_; }
  void unmap();
  void destroy();

 private:
  void* display_ = nullptr;  // Display*
  std::uint64_t window_ = 0;
};

// Root-window and window queries on a connection of their own.
std::uint64_t active_window();                     // _NET_ACTIVE_WINDOW, 0 when none
bool window_managed(std::uint64_t window);         // listed in _NET_CLIENT_LIST
bool window_viewable(std::uint64_t window);
struct ShapeRect {
  int x, y, width, height;
  bool operator==(const ShapeRect&) const = default;
};
// The rectangles of a window's bounding or input shape; nullopt when the
// window is not shaped (its full rectangle).
std::optional<std::vector<ShapeRect>> window_shape(std::uint64_t window, bool input = false);
// A window's position relative to the root and its size.
struct Geometry {
  int x, y, width, height;
};
std::optional<Geometry> window_geometry(std::uint64_t window);

}  // namespace tq_test
