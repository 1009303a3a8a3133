// The native window operations on a plain Win32 window (under Wine with an
// X display).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32_hud_window.hpp"
#include "win32_test_support.hpp"

namespace {

using platform::NativeWindowOps;
using platform::Region;
using platform::WindowMessage;

// Owns one window for a test. A test that destroys the window itself must set hwnd to null, or the
// destructor would destroy the same handle again.
struct PlainWindow {
  HWND hwnd = nullptr;
  explicit PlainWindow(DWORD style = WS_POPUP, DWORD exstyle = 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HudWindowTest";
    // Later windows register the same class name again. That call fails harmlessly, since the
    // class from the first one stays registered for the process, so the result is not checked.
    RegisterClassW(&wc);
    // The default style lacks WS_VISIBLE, so the window starts hidden; the visibility tests count
    // on that. Its 200 by 120 size is the frame for the region tests.
    hwnd = CreateWindowExW(exstyle, wc.lpszClassName, L"", style, 100, 80, 200, 120, nullptr, nullptr, wc.hInstance,
                           nullptr);
  }
  ~PlainWindow() {
    if (hwnd != nullptr) DestroyWindow(hwnd);
  }
  std::unique_ptr<NativeWindowOps> ops() const { return platform::win32_window_ops(hwnd); }
};

using win32_test::region_is;

TEST(Win32Window, OnlyAWindowHasOperations) {
  EXPECT_EQ(platform::win32_window_ops(nullptr), nullptr);
  PlainWindow gone;
  // The handle value is kept aside because the member is cleared after the window is destroyed.
  HWND stale = gone.hwnd;
  DestroyWindow(gone.hwnd);
  gone.hwnd = nullptr;
  EXPECT_EQ(platform::win32_window_ops(stale), nullptr);
}

TEST(Win32Window, RegionsArePlacedOnTheWindowAndCleared) {
  PlainWindow window;
  auto ops = window.ops();
  ASSERT_NE(ops, nullptr);
  ASSERT_TRUE(ops->set_window_region({Region::Shape::RoundedRectangle, {10, 12, 190, 110}, 40}).ok());
  // The 40 given with the shape is the full width and height of the corner ellipse, as
  // CreateRoundRectRgn takes it, so the corner radius is 20.
  EXPECT_TRUE(region_is(window.hwnd, CreateRoundRectRgn(10, 12, 190, 110, 40, 40)));
  ASSERT_TRUE(ops->set_window_region({Region::Shape::Rectangle, {0, 0, 200, 120}, 0}).ok());
  // This rectangle covers the whole window but is still a region that is set; only clearing
  // removes it.
  EXPECT_TRUE(region_is(window.hwnd, CreateRectRgn(0, 0, 200, 120)));
  ASSERT_TRUE(ops->clear_window_region().ok());
  // GetWindowRgn copies into a region that must already exist, hence the empty one. It returns
  // ERROR when the window has no region.
  HRGN none = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(window.hwnd, none), ERROR) << "the full window again";
  DeleteObject(none);
}

TEST(Win32Window, StyleWordsPlacementVisibilityAndRedraw) {
  PlainWindow window(WS_POPUP, WS_EX_TOOLWINDOW);
  auto ops = window.ops();
  EXPECT_EQ(ops->id(), reinterpret_cast<std::uintptr_t>(window.hwnd));
  // The full window long, as the system returns it (sign-extended on 64 bits).
  EXPECT_EQ(ops->get_long(platform::kGwlStyle), static_cast<std::uint64_t>(GetWindowLongPtrW(window.hwnd, GWL_STYLE)));
  EXPECT_NE(ops->get_long(platform::kGwlStyle) & WS_POPUP, 0u);
  // The call replaces the whole word, so WS_EX_TOOLWINDOW is given again to keep it.
  ops->set_long(platform::kGwlExStyle, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window.hwnd, GWL_EXSTYLE)), WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);

  ASSERT_TRUE(ops->set_window_pos(30, 40, 300, 90, SWP_NOZORDER | SWP_NOACTIVATE).ok());
  RECT r{};
  GetWindowRect(window.hwnd, &r);
  // The position call takes a width and height while GetWindowRect gives edges: 30 + 300 = 330 and
  // 40 + 90 = 130.
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{30, 40, 330, 130}));

  EXPECT_FALSE(ops->is_visible());
  ops->show_window(platform::ShowCommand::ShowNoActivate);
  EXPECT_TRUE(ops->is_visible());
  EXPECT_TRUE(IsWindowVisible(window.hwnd));
  ops->show_window(platform::ShowCommand::Hide);
  EXPECT_FALSE(IsWindowVisible(window.hwnd));

  EXPECT_TRUE(ops->set_nonclient_policy_use_window_style().ok());
  EXPECT_TRUE(ops->redraw(RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME).ok());

  // Failures carry the HRESULT of the system's error.
  ops.reset();
  HWND hwnd = window.hwnd;
  // These operations are made while the window lives, because win32_window_ops returns null for a
  // destroyed one. Destroying it afterwards gives an object whose handle is stale.
  auto stale_ops = platform::win32_window_ops(hwnd);
  DestroyWindow(hwnd);
  window.hwnd = nullptr;
  auto failed = stale_ops->set_window_pos(0, 0, 10, 10, SWP_NOZORDER);
  ASSERT_FALSE(failed.ok());
  // An HRESULT for a Win32 error is 0x80070000 plus the error number; here 0x578, which is 1400.
  EXPECT_EQ(static_cast<std::uint32_t>(failed.error().code), 0x80070578u);  // invalid window handle
}

// A subclass procedure that keeps WS_CAPTION away and counts what it sees.
struct Seen {
  int style_changes = 0;
  int destroys = 0;
  std::uintptr_t last_ref = 0;
};
// Shared by no_caption and the test that resets it. It needs no lock, as the messages are handled
// on the thread that owns the window, which is the test's own.
Seen g_seen;

std::intptr_t no_caption(NativeWindowOps& window, const WindowMessage& message, std::uintptr_t id,
                         std::uintptr_t ref) {
  // WM_STYLECHANGING also comes for the extended style; wparam tells which word changes, and only
  // the normal style is counted and edited.
  if (message.msg == platform::kWmStyleChanging && message.style != nullptr && message.wparam == platform::kGwlStyle) {
    ++g_seen.style_changes;
    g_seen.last_ref = ref;
    // The message arrives before the style is applied, so clearing the bits in place changes what
    // the window gets.
    message.style->style_new &= ~static_cast<std::uint32_t>(WS_CAPTION);
  }
  if (message.msg == platform::kWmNcDestroy) {
    ++g_seen.destroys;
    // WM_NCDESTROY is the last message a window receives, so the subclass takes itself off here
    // and still passes the message on below.
    window.remove_subclass(&no_caption, id);
  }
  return window.def_subclass_proc(message);
}

TEST(Win32Window, SubclassesSeeStyleChangesOnceEachAndGoWithTheWindow) {
  g_seen = {};
  PlainWindow window;
  auto ops = window.ops();
  ASSERT_TRUE(ops->set_subclass(&no_caption, 1, 10).ok());
  // Procedure and id together identify a subclass. The second call therefore swaps 10 for 11
  // rather than adding an entry, and a single style change is counted once.
  ASSERT_TRUE(ops->set_subclass(&no_caption, 1, 11).ok());  // the same one: only its data changes
  SetWindowLongPtrW(window.hwnd, GWL_STYLE, WS_POPUP | WS_CAPTION);
  EXPECT_EQ(g_seen.style_changes, 1);
  EXPECT_EQ(g_seen.last_ref, 11u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window.hwnd, GWL_STYLE)) & WS_CAPTION, 0u);

  // Another operations object on the same window sees the same chain.
  auto again = window.ops();
  // The first removal finds the entry and the second finds none. With the subclass gone, the same
  // style change below keeps WS_CAPTION and the count stays at 1.
  EXPECT_TRUE(again->remove_subclass(&no_caption, 1));
  EXPECT_FALSE(again->remove_subclass(&no_caption, 1));
  SetWindowLongPtrW(window.hwnd, GWL_STYLE, WS_POPUP | WS_CAPTION);
  EXPECT_EQ(g_seen.style_changes, 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window.hwnd, GWL_STYLE)) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));

  ASSERT_TRUE(again->set_subclass(&no_caption, 1, 0).ok());
  DestroyWindow(window.hwnd);
  window.hwnd = nullptr;
  // DestroyWindow delivers WM_NCDESTROY before it returns, so the count can be read at once.
  EXPECT_EQ(g_seen.destroys, 1);
}

TEST(Win32Desktop, AnswersForWindowsOfAnyThread) {
  auto desktop = platform::win32_desktop();
  PlainWindow window;
  const auto id = reinterpret_cast<std::uintptr_t>(window.hwnd);
  EXPECT_TRUE(desktop->is_window(id));
  EXPECT_FALSE(desktop->is_window_visible(id));
  EXPECT_EQ(desktop->window_thread_id(id), GetCurrentThreadId());
  EXPECT_EQ(desktop->current_thread_id(), GetCurrentThreadId());
  ShowWindow(window.hwnd, SW_SHOW);
  EXPECT_TRUE(desktop->is_window_visible(id));
  EXPECT_TRUE(desktop->set_foreground_window(id));
  EXPECT_EQ(desktop->foreground_window(), id);
  DestroyWindow(window.hwnd);
  window.hwnd = nullptr;
  EXPECT_FALSE(desktop->is_window(id));
  // Zero is no valid thread id, so it can stand for a window that no longer exists.
  EXPECT_EQ(desktop->window_thread_id(id), 0u);
}

}  // namespace
