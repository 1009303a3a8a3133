/*
 * Keeps the terminal's input settings so that they can be put back, and turns console signals into
 * an orderly exit. save_console_mode must succeed before enter_raw_console_mode, which builds on
 * the saved copy; restoring without one does nothing. The signals are blocked before other threads
 * start, so they reach the one thread that waits for them.
 */
#include "console.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "fatal.hpp"
#include "session.hpp"

namespace relay {

namespace {

struct SavedMode {
  std::mutex mutex;
  std::atomic<bool> saved{false};
  struct termios mode {};
};

// Never destroyed: the signal thread may restore while the process ends.
SavedMode& saved_mode() {
  static SavedMode* s = new SavedMode();
  return *s;
}

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

}  // namespace

platform::Result<platform::TerminalSize> console_size() { return platform::terminal_size(STDOUT_FILENO); }

platform::Status save_console_mode() {
  SavedMode& s = saved_mode();
  std::lock_guard lock(s.mutex);
  // A second save could capture raw settings and make them the ones restored.
  if (s.saved.load(std::memory_order_acquire)) return platform::Status::success();
  auto mode = platform::read_terminal_mode(STDIN_FILENO);
  if (!mode.ok()) return mode.error();
  s.mode = mode.value();
  // Stored after the mode is written; the release pairs with the acquire in saved_console_mode,
  // which reads without the lock.
  s.saved.store(true, std::memory_order_release);
  return platform::Status::success();
}

const struct termios* saved_console_mode() noexcept {
  SavedMode& s = saved_mode();
  return s.saved.load(std::memory_order_acquire) ? &s.mode : nullptr;
}

platform::Status enter_raw_console_mode() {
  const struct termios* saved = saved_console_mode();
  if (saved == nullptr) return platform::Error("the terminal settings were not saved");
  return platform::write_terminal_mode(STDIN_FILENO, platform::raw_mode(*saved));
}

void restore_console_mode() noexcept {
  const struct termios* saved = saved_console_mode();
  if (saved != nullptr) (void)platform::write_terminal_mode(STDIN_FILENO, *saved);
}

void console_ctrl_handler(int /*signal*/) noexcept {
  // Comes first, so the terminal is usable again even if deregistering is slow or throws.
  restore_console_mode();
  try {
    deregister_global_session();
  } catch (...) {
  }
}

void block_console_signals() {
  sigset_t set = console_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void install_console_control() {
  block_console_signals();
  start_console_signal_thread();
}

void start_console_signal_thread() {
  spawn_detached("console signals", [] {
    sigset_t set = console_signals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      console_ctrl_handler(sig);
      // Let the signal's default action end the relay.
      ::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      // The signal is still blocked in this thread, so raising it would only leave it pending.
      // Unblocked and set to its default action, it ends the process.
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(sig);
      pthread_sigmask(SIG_BLOCK, &one, nullptr);
    }
  });
}

}  // namespace relay
