// Session end on Windows: a WH_CALLWNDPROC hook on the installing (UI)
// thread sees every message sent to that thread's windows; WM_ENDSESSION
// with a non-zero wParam (the session really ends) raises the flag and asks
// the caller to exit, once. A hidden top-level window of the observer's own
// makes sure the thread has a window that the system's end-of-session
// broadcast reaches, whatever windows the application shows.
#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/session_end.hpp"
#include "platform/win32_session_end.hpp"
#include "platform/win32_text.hpp"

namespace platform {
namespace {

constexpr wchar_t kWindowClass[] = L"PlatformSessionEndObserver";

std::atomic<std::atomic<bool>*> g_flag{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_exit_requested{false};
std::function<void()>* g_request_exit = nullptr;  // the installing thread only

LRESULT CALLBACK hook_procedure(int code, WPARAM wparam, LPARAM lparam) {
  return static_cast<LRESULT>(win32::session_end_hook(code, wparam, lparam));
}

}  // namespace

namespace win32 {

std::intptr_t session_end_hook(int code, std::uintptr_t wparam, std::intptr_t lparam) {
  if (code >= 0) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (message != nullptr && message->message == WM_ENDSESSION && message->wParam != 0) {
      if (auto* flag = g_flag.load()) flag->store(true);
      if (g_request_exit != nullptr && *g_request_exit && !g_exit_requested.exchange(true)) (*g_request_exit)();
    }
  }
  return CallNextHookEx(nullptr, code, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

}  // namespace win32

// What one installed observer holds; whatever of it was made is undone when
// it goes, on a failed install as on removal.
struct SessionEndObserver::State {
  std::function<void()> request_exit;
  HHOOK hook = nullptr;
  HWND window = nullptr;
  ATOM window_class = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    if (window != nullptr) DestroyWindow(window);
    if (window_class != 0) UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    g_request_exit = nullptr;
    g_flag.store(nullptr);
    g_installed.store(false);
  }
};

Result<std::unique_ptr<SessionEndObserver>> SessionEndObserver::install(std::atomic<bool>& flag,
                                                                        std::function<void()> request_exit) {
  if (g_installed.exchange(true)) return Error("a session-end observer is already installed");
  auto state = std::make_unique<State>();
  state->request_exit = std::move(request_exit);
  g_flag.store(&flag);
  g_exit_requested.store(false);
  g_request_exit = &state->request_exit;

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  state->window_class = RegisterClassW(&wc);
  if (state->window_class == 0) return win32::last_os_error();
  // Top-level (not message-only, which broadcasts skip), never shown.
  state->window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, nullptr);
  if (state->window == nullptr) return win32::last_os_error();
  state->hook = SetWindowsHookExW(WH_CALLWNDPROC, hook_procedure, nullptr, GetCurrentThreadId());
  if (state->hook == nullptr) return win32::last_os_error();
  return std::unique_ptr<SessionEndObserver>(new SessionEndObserver(std::move(state)));
}

SessionEndObserver::SessionEndObserver(std::unique_ptr<State> state) : state_(std::move(state)) {}

SessionEndObserver::~SessionEndObserver() = default;

bool SessionEndObserver::watching_logind() const noexcept { return false; }

bool system_shutting_down() noexcept { return GetSystemMetrics(SM_SHUTTINGDOWN) != 0; }

}  // namespace platform
