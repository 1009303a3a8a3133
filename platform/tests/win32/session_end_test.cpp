// The session-end observer on Windows: messages sent to the thread's windows,
// and a real end of session announced by the system (Wine's wineboot).
#include <windows.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/session_end.hpp"
#include "platform/win32_session_end.hpp"
#include "win32_test_support.hpp"

namespace {

using namespace win32_test;

struct PlainWindow {
  HWND hwnd;
  PlainWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SessionEndTestWindow";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~PlainWindow() { DestroyWindow(hwnd); }
};

TEST(Win32SessionEnd, OnlyARealEndOfSessionRaisesTheFlagAndAsksToExitOnce) {
  std::atomic<bool> flag{false};
  int exits = 0;
  auto observer = platform::SessionEndObserver::install(flag, [&] { ++exits; });
  ASSERT_TRUE(observer.ok()) << observer.error().message;
  EXPECT_FALSE(platform::SessionEndObserver::install(flag, [] {}).ok()) << "one observer at a time";

  PlainWindow window;  // any window of the thread
  SendMessageW(window.hwnd, WM_QUERYENDSESSION, 0, 0);
  SendMessageW(window.hwnd, WM_ENDSESSION, FALSE, 0);  // the end was called off
  EXPECT_FALSE(flag.load());
  EXPECT_EQ(exits, 0);

  // Passed on uninspected: a hook call with a negative code.
  CWPSTRUCT ending{0, TRUE, WM_ENDSESSION, nullptr};
  platform::win32::session_end_hook(-1, 0, reinterpret_cast<std::intptr_t>(&ending));
  EXPECT_FALSE(flag.load());

  SendMessageW(window.hwnd, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(flag.load());
  EXPECT_EQ(exits, 1);
  SendMessageW(window.hwnd, WM_ENDSESSION, FALSE, 0);
  SendMessageW(window.hwnd, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(flag.load()) << "nothing lowers it";
  EXPECT_EQ(exits, 1);

  observer->reset();
  std::atomic<bool> again{false};
  EXPECT_TRUE(platform::SessionEndObserver::install(again, [] {}).ok()) << "installable again once removed";
}

TEST(Win32SessionEnd, TheSystemsEndOfSessionReachesTheObserverWithNoWindowShown) {
  // In a program of its own: the system ends a program once its windows
  // have been told that the session ends.
  ScratchDir dir;
  const auto report = dir.path() / "report";
  Helper observer(L"session-end \"" + report.native() + L"\"");
  ASSERT_TRUE(eventually([&] { return read_text(report) == "ready\n"; })) << read_text(report);

  // wineboot --end-session tells every top-level window that the session ends.
  wchar_t command[] = L"wineboot.exe --end-session";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(eventually([&] { return read_text(report) == "ready\nexit requested flag=true\n"; }))
      << read_text(report);
}

}  // namespace
