// The relay's console on Windows.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "console.hpp"
#include "platform/win32_text.hpp"
#include "session.hpp"

namespace relay {

namespace {

// The mutex serializes savers and guards `handler_installed`. Readers take no lock: `mode` is
// written once, before `saved` is stored with release order, so a reader that loads `saved` as
// true with acquire order also sees the finished `mode`.
struct SavedMode {
  std::mutex mutex;
  std::atomic<bool> saved{false};
  std::uint32_t mode = 0;
  bool handler_installed = false;
};

// Never destroyed: the control handler may restore while the process ends.
SavedMode& saved_mode() {
  static SavedMode* s = new SavedMode();
  return *s;
}

BOOL WINAPI control_handler(DWORD event) { return console_ctrl_handler(event); }

HANDLE stdin_handle() { return GetStdHandle(STD_INPUT_HANDLE); }

}  // namespace

void install_console_control() {}

platform::Result<platform::win32::ConsoleSize> console_size() {
  return platform::win32::console_size(GetStdHandle(STD_OUTPUT_HANDLE));
}

platform::Status save_console_mode() {
  SavedMode& s = saved_mode();
  std::lock_guard lock(s.mutex);
  auto mode = platform::win32::console_mode(stdin_handle());
  if (!mode.ok()) return mode.error();
  // A later call keeps the first recorded mode. If it came after enter_raw_console_mode, the mode
  // just read would be the raw one, and restoring would then leave the console raw.
  if (!s.saved.load(std::memory_order_acquire)) {
    s.mode = mode.value();
    s.saved.store(true, std::memory_order_release);
  }
  // The flag is set after the registration succeeds, so a failed call is tried again at the next
  // save, while a successful one is not repeated.
  if (!s.handler_installed) {
    if (!SetConsoleCtrlHandler(control_handler, TRUE)) return platform::win32::last_os_error();
    s.handler_installed = true;
  }
  return platform::Status::success();
}

const std::uint32_t* saved_console_mode() noexcept {
  SavedMode& s = saved_mode();
  return s.saved.load(std::memory_order_acquire) ? &s.mode : nullptr;
}

// Clears the three line-editing bits, sets virtual terminal input and keeps all other bits. For
// example, 0x01F7 becomes 0x01F0 after the mask and 0x03F0 as the result.
std::uint32_t raw_console_mode(std::uint32_t saved) noexcept {
  constexpr std::uint32_t kProcessedLineEcho = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  static_assert(kProcessedLineEcho == 0x0007 && ENABLE_VIRTUAL_TERMINAL_INPUT == 0x0200);
  return (saved & ~(kProcessedLineEcho | ENABLE_VIRTUAL_TERMINAL_INPUT)) | ENABLE_VIRTUAL_TERMINAL_INPUT;
}

platform::Status enter_raw_console_mode() {
  const std::uint32_t* saved = saved_console_mode();
  if (saved == nullptr) return platform::Error("the console mode was not saved");
  return platform::win32::set_console_mode(stdin_handle(), raw_console_mode(*saved));
}

void restore_console_mode() noexcept {
  const std::uint32_t* saved = saved_console_mode();
  if (saved != nullptr) (void)platform::win32::set_console_mode(stdin_handle(), *saved);
}

// Windows calls this on a thread of its own. The console is restored first because deregistering
// may wait for the network, and no exception may leave a noexcept function.
int console_ctrl_handler(unsigned long event) noexcept {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    restore_console_mode();
    try {
      deregister_global_session();
    } catch (...) {
    }
  }
  return FALSE;  // not handled: the system's default handling follows
}

}  // namespace relay
