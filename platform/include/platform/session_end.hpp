// Notice that the user's session or the whole system is ending.
//
// On Linux the session ends with SIGTERM or SIGHUP (sent by the session
// manager, the service manager or a closing terminal), an interrupt (SIGINT)
// from the terminal is handled alike, and logind announces a
// shutdown with the PrepareForShutdown(true) signal on the system bus where
// one exists. Any of them raises the caller's flag, which nothing lowers, and
// then asks the caller to exit. The flag is set from the signal handler
// itself (a lock-free atomic store); the exit request is made on the
// observer's own thread, never inside a signal handler.
//
// On Windows (src/win32) a WH_CALLWNDPROC hook on the installing thread,
// which must be the UI thread that pumps messages, sees WM_ENDSESSION with a
// non-zero wParam sent to any of its windows, raises the flag and asks the
// caller to exit once; a hidden top-level window of the observer's own makes
// sure the system's end-of-session broadcast reaches the thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/result.hpp"

namespace platform {

class SessionEndObserver {
 public:
  // Installs the observer. Only one can be installed at a time (signal
  // handling belongs to the whole process); a second install fails. The
  // signal handlers are in place when this returns; so is the logind watch,
  // when a system bus could be reached.
  static Result<std::unique_ptr<SessionEndObserver>> install(std::atomic<bool>& flag,
                                                             std::function<void()> request_exit);

  // Puts back the previous handling of those signals and stops watching.
  ~SessionEndObserver();
  SessionEndObserver(const SessionEndObserver&) = delete;
  SessionEndObserver& operator=(const SessionEndObserver&) = delete;

  // Whether logind's shutdown signal is watched (a system bus was reached;
  // never on Windows).
  bool watching_logind() const noexcept;

  struct State;

 private:
  explicit SessionEndObserver(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// True once logind has announced a shutdown that it has not called off since.
// False where no observer watches logind. On Windows: the system reports
// that it is shutting down (GetSystemMetrics(SM_SHUTTINGDOWN)).
bool system_shutting_down() noexcept;

}  // namespace platform
