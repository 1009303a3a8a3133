// The HUD's window commands on a plain Win32 window (under Wine with an X
// display): what they leave on the window is read back from the system.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hud_focus.hpp"
#include "hud_region.hpp"
#include "platform/win32_hud_window.hpp"
#include "win32_test_support.hpp"

namespace {

// A top-level window as a web view window would be before the HUD's
// treatment: framed, in the taskbar, not yet shown.
struct Window {
  HWND hwnd = nullptr;
  Window(DWORD style, DWORD exstyle, int x = 200, int y = 150) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HudCommandsTest";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // Each Window registers the same class. From the second one on the call fails because the name
    // is taken, which does no harm: the first registration lasts as long as the process, and
    // CreateWindowExW finds it by name.
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(exstyle, wc.lpszClassName, L"", style, x, y, 400, 300, nullptr, nullptr, wc.hInstance,
                           nullptr);
  }
  ~Window() {
    // A test that destroys the window itself sets hwnd to null, so that it is not destroyed a
    // second time here.
    if (hwnd != nullptr) DestroyWindow(hwnd);
  }
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
  DWORD exstyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)); }
  RECT rect() const {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }
};

// The calling window as the framework would give it: its handle and a scale.
class Access final : public shell::HudWindowAccess {
 public:
  explicit Access(HWND hwnd, double scale = 1.0) : ops_(platform::win32_window_ops(hwnd)), scale_(scale) {}
  // The pointer is borrowed: ops_ keeps ownership, so it must not be used after this Access is
  // gone.
  platform::Result<platform::NativeWindowOps*> native_window() override {
    if (!ops_) return platform::Error("no window");
    return ops_.get();
  }
  platform::Result<double> scale_factor() override { return scale_; }

 private:
  std::unique_ptr<platform::NativeWindowOps> ops_;
  double scale_;
};

struct Lines {
  std::vector<std::string> lines;
  // The sink holds a pointer to this object, which must outlive it. Each line is copied into a
  // string, because the view need not stay valid after the call.
  shell::LineSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
  bool has_prefix(const std::string& prefix) const {
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

using win32_test::region_is;

// GetWindowRgn copies into a region that must already exist, hence the empty one made first. It
// answers ERROR when the window has no region set. The copy belongs to the caller and has to be
// deleted here.
bool has_region(HWND hwnd) {
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  const bool has = GetWindowRgn(hwnd, got) != ERROR;
  DeleteObject(got);
  return has;
}

std::string hex(std::uint64_t v) { return "0x" + shell::hex_upper(v); }

// What is written to standard error while it lives (the guard's lines).
class CapturedStderr {
 public:
  // Swaps the standard error handle of the whole process. Only code that asks GetStdHandle for it
  // after this point writes into the file; a handle fetched earlier keeps its old target.
  CapturedStderr() {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"err", 0, name);
    path_ = name;
    // GetTempFileNameW has already created an empty file to reserve the name, so CREATE_ALWAYS is
    // needed to open over it. FILE_FLAG_DELETE_ON_CLOSE removes the file when the destructor
    // closes the handle.
    file_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    saved_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  // The saved handle goes back first, so that standard error does not name a closed file in
  // between.
  ~CapturedStderr() {
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    CloseHandle(file_);
  }
  // Reading and the captured writes share one handle and so one file position. It is moved to the
  // start for reading and back to the end afterwards; otherwise the next write could land over
  // earlier lines. At most 64 KiB is returned.
  std::string text() const {
    std::string out(64 * 1024, '\0');
    DWORD n = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    ReadFile(file_, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    out.resize(n);
    SetFilePointer(file_, 0, nullptr, FILE_END);
    return out;
  }

 private:
  std::wstring path_;
  HANDLE file_ = nullptr;
  HANDLE saved_ = nullptr;
};

// Besides the frame bits these hold WS_CLIPCHILDREN and WS_EX_TOOLWINDOW, which are not part of
// the frame: the tests use them to see that only the frame bits are taken away.
constexpr DWORD kFramedStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFramedExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW;

TEST(HudWindowCommands, ARoundedRegionIsClippedAtTheScaleAndTheFrameIsGoneForGood) {
  Window hud(kFramedStyle, kFramedExStyle);
  Access access(hud.hwnd, 1.25);
  Lines log;
  // The expected edges are the scaled sums: left 10.2 * 1.25 = 12.75, top 4 * 1.25 = 5, right
  // (10.2 + 100) * 1.25 = 137.75, bottom (4 + 50) * 1.25 = 67.5. CreateRoundRectRgn takes the
  // corner's full width and height, so the radius counts twice: 2 * 12 * 1.25 = 30.
  shell::RegionRequest request{.show = true, .x = 10.2, .y = 4, .width = 100, .height = 50, .corner_radius = 12};
  request.restricted = true;
  ASSERT_TRUE(shell::apply_hud_region(access, request, log.sink()).ok());

  // left round(12.75) = 13, top 5, right round(137.75) = 138, bottom round(67.5) = 68, diameter 30.
  EXPECT_TRUE(region_is(hud.hwnd, CreateRoundRectRgn(13, 5, 138, 68, 30, 30)));
  EXPECT_EQ(hud.style() & shell::kHudFrameStyleBits, 0u);
  EXPECT_EQ(hud.exstyle() & shell::kHudFrameExStyleBits, 0u);
  EXPECT_NE(hud.style() & WS_CLIPCHILDREN, 0u) << "other bits stay";
  EXPECT_NE(hud.exstyle() & WS_EX_TOOLWINDOW, 0u);
  EXPECT_TRUE(IsWindowVisible(hud.hwnd));
  // The guard's line comes before all others, so the guard is reported before the window is shown.
  EXPECT_EQ(log.lines.front(), "[HUD] frame style guard installed");
  EXPECT_TRUE(log.has_prefix("[HUD] native window shown after region installation"));

  // The guard: a later attempt to give the window a frame keeps everything
  // but the frame bits, whoever makes it, and says so on standard error.
  CapturedStderr err;
  // Read after the frame was removed, so the proposed style differs from it by the frame bits
  // alone and the guard should give back exactly this value.
  const DWORD before = hud.style();
  SetWindowLongPtrW(hud.hwnd, GWL_STYLE, before | WS_CAPTION | WS_THICKFRAME);
  EXPECT_EQ(hud.style(), before);
  char line[160];
  // The index is the one passed to SetWindowLongPtrW: GWL_STYLE is -16 and GWL_EXSTYLE, further
  // down, is -20.
  std::snprintf(line, sizeof line, "[HUD] frame style rejected index=-16 proposed=0x%lx applied=0x%lx\n",
                static_cast<unsigned long>(before | WS_CAPTION | WS_THICKFRAME), static_cast<unsigned long>(before));
  // Full equality, as this must be the only line so far. The extended style's line is searched for
  // instead, because the first one is still in the file.
  EXPECT_EQ(err.text(), line);
  const DWORD ex_before = hud.exstyle();
  SetWindowLongPtrW(hud.hwnd, GWL_EXSTYLE, ex_before | WS_EX_CLIENTEDGE);
  EXPECT_EQ(hud.exstyle(), ex_before);
  std::snprintf(line, sizeof line, "[HUD] frame style rejected index=-20 proposed=0x%lx applied=0x%lx\n",
                static_cast<unsigned long>(ex_before | WS_EX_CLIENTEDGE), static_cast<unsigned long>(ex_before));
  EXPECT_NE(err.text().find(line), std::string::npos) << err.text();
  const std::string so_far = err.text();
  // WS_EX_LAYERED is no frame bit, so it shows that the guard filters single bits and does not
  // simply refuse every style change.
  SetWindowLongPtrW(hud.hwnd, GWL_EXSTYLE, hud.exstyle() | WS_EX_LAYERED);
  EXPECT_NE(hud.exstyle() & WS_EX_LAYERED, 0u);
  EXPECT_EQ(err.text(), so_far) << "no frame bit: passes unchanged and unlogged";
}

TEST(HudWindowCommands, TheFullWindowRegionHidingFirstAndClearing) {
  Window hud(WS_POPUP, 0);
  ShowWindow(hud.hwnd, SW_SHOWNOACTIVATE);
  Access access(hud.hwnd, 1.5);
  Lines log;
  // An unrestricted region covers the requested size from the origin: 160 * 1.5 = 240 by 80 * 1.5
  // = 120. The window's own 400 by 300 plays no part in it.
  shell::RegionRequest full{.hide = true, .restricted = false, .width = 160, .height = 80};
  ASSERT_TRUE(shell::apply_hud_region(access, full, log.sink()).ok());
  EXPECT_TRUE(region_is(hud.hwnd, CreateRectRgn(0, 0, 240, 120)));
  EXPECT_FALSE(IsWindowVisible(hud.hwnd));
  EXPECT_TRUE(log.has_prefix("[HUD] native window hidden before region installation"));

  // The call above hid the window. It is shown again, or the next check for a hidden window would
  // pass without anything having been done.
  ShowWindow(hud.hwnd, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(shell::hide_and_clear_hud_window_region(access, log.sink()).ok());
  EXPECT_FALSE(IsWindowVisible(hud.hwnd));
  EXPECT_FALSE(has_region(hud.hwnd)) << "the full shape again";
  EXPECT_EQ(log.lines.back(),
            "[HUD] native window hidden region cleared nonclient_policy=use_window_style for Appshell presentation");
  // The guard stays.
  CapturedStderr err;
  // Clearing the region does not undo the guard that apply_hud_region installed, so the caption
  // bit is still filtered out.
  SetWindowLongPtrW(hud.hwnd, GWL_STYLE, hud.style() | WS_CAPTION);
  EXPECT_EQ(hud.style() & WS_CAPTION, 0u);
  EXPECT_NE(err.text().find("[HUD] frame style rejected index=-16 "), std::string::npos);
}

TEST(HudWindowCommands, ARefusedRegionLeavesTheWindowAsItWas) {
  Window hud(kFramedStyle, kFramedExStyle);
  Access access(hud.hwnd);
  Lines log;
  const DWORD style = hud.style(), exstyle = hud.exstyle();
  // Showing and hiding at once contradict each other; the size is valid, so this is the only
  // reason to refuse.
  shell::RegionRequest bad{.show = true, .hide = true, .restricted = true, .width = 80, .height = 100};
  EXPECT_EQ(shell::apply_hud_region(access, bad, log.sink()).error().message,
            "HUD window cannot be shown and hidden in one mutation");
  // A whole new request replaces the old one, so show and hide are no longer set. The radius of
  // 40.5 is just over half the 80 wide side, which is 40; a corner that large does not fit.
  bad = {.restricted = true, .width = 80, .height = 100, .corner_radius = 40.5};
  EXPECT_EQ(shell::apply_hud_region(access, bad, log.sink()).error().message,
            "HUD window region must be finite, non-empty, and have a valid corner radius");
  // Style, region and log are all checked because a refusal must come before the first change to
  // the window, not halfway through.
  EXPECT_EQ(hud.style(), style);
  EXPECT_EQ(hud.exstyle(), exstyle);
  EXPECT_FALSE(has_region(hud.hwnd));
  EXPECT_TRUE(log.lines.empty());
  // No guard was installed: a frame is still possible.
  SetWindowLongPtrW(hud.hwnd, GWL_STYLE, style | WS_CAPTION);
  EXPECT_NE(hud.style() & WS_CAPTION, 0u);
}

TEST(HudWindowCommands, BorderlessShowAndHideAnswerTheWindowsState) {
  Window hud(kFramedStyle, kFramedExStyle);
  Access access(hud.hwnd);
  Lines log;
  auto shown = shell::set_hud_window_borderless_visibility(access, true, false, log.sink());
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  EXPECT_TRUE(shown->visible);
  EXPECT_TRUE(IsWindowVisible(hud.hwnd));
  // Compared with what the system holds after the call, so the answer must carry the styles as
  // they are once the frame bits are gone, not those found at the start.
  EXPECT_EQ(shown->style, hex(static_cast<std::uint64_t>(GetWindowLongPtrW(hud.hwnd, GWL_STYLE))));
  EXPECT_EQ(shown->exstyle, hex(static_cast<std::uint64_t>(GetWindowLongPtrW(hud.hwnd, GWL_EXSTYLE))));
  EXPECT_EQ(hud.style() & shell::kHudFrameStyleBits, 0u);
  EXPECT_EQ(hud.exstyle() & shell::kHudFrameExStyleBits, 0u);
  EXPECT_FALSE(has_region(hud.hwnd)) << "the region is not touched";

  auto hidden = shell::set_hud_window_borderless_visibility(access, false, true, log.sink());
  ASSERT_TRUE(hidden.ok());
  EXPECT_FALSE(hidden->visible);
  EXPECT_FALSE(IsWindowVisible(hud.hwnd));
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(hidden->to_json().dump(), R"({"visible":false,"style":")" + hex(GetWindowLongPtrW(hud.hwnd, GWL_STYLE)) +
                                          R"(","exstyle":")" + hex(GetWindowLongPtrW(hud.hwnd, GWL_EXSTYLE)) +
                                          R"(","nonclient_policy":"use_window_style"})");
}

TEST(HudWindowCommands, BoundsAndPositionAreSetInPhysicalPixels) {
  Window hud(WS_POPUP, 0);
  Access access(hud.hwnd, 1.5);
  ASSERT_TRUE(shell::set_hud_bounds(access, 100.5, 20, 361, 80).ok());
  RECT r = hud.rect();
  // 150.75 -> 151, 30, 541.5 -> 542 (halves away from zero), 120.
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
            (std::vector<LONG>{151, 30, 542, 120}));
  // A second access to the same window, now at scale 1. Only the position may change: the size
  // stays at 542 by 120. The -10.5 tells the ways of rounding apart: halves away from zero give
  // -11, while adding 0.5 and rounding down would give -10.
  Access unscaled(hud.hwnd, 1.0);
  ASSERT_TRUE(shell::set_current_window_logical_position(unscaled, -10.5, 7).ok());
  r = hud.rect();
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
            (std::vector<LONG>{-11, 7, 542, 120}));
  EXPECT_TRUE(shell::redraw_current_window(unscaled).ok());

  HWND gone = hud.hwnd;
  // Made while the window still exists, so it holds a handle that goes dead with the next line.
  Access stale(gone);
  DestroyWindow(gone);
  hud.hwnd = nullptr;
  auto failed = shell::redraw_current_window(stale);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message.rfind("current window redraw failed: ", 0), 0u) << failed.error().message;
  // 0x80070578 is the HRESULT form of Win32 error 1400 (0x578), an invalid window handle. The
  // failure must carry the system's own code, not just the prefix.
  EXPECT_NE(failed.error().message.find("(0x80070578)"), std::string::npos) << failed.error().message;
}

TEST(HudWindowCommands, FocusGoesToTheHudAndBackToTheEditorThatHadIt) {
  Window editor(WS_OVERLAPPEDWINDOW, 0, 50, 50);
  ShowWindow(editor.hwnd, SW_SHOW);
  SetForegroundWindow(editor.hwnd);
  // Everything below rests on the editor being in the foreground, so the test stops here if the
  // system did not allow it.
  ASSERT_EQ(GetForegroundWindow(), editor.hwnd);

  Window hud(WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, 600, 400);
  ShowWindow(hud.hwnd, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetForegroundWindow(), editor.hwnd) << "shown without activation";

  Access access(hud.hwnd);
  auto desktop = platform::win32_desktop();
  shell::PreviousForegroundWindow previous;
  Lines log;
  // Turning focus on drops WS_EX_NOACTIVATE, brings the HUD to the front and stores the window
  // that was there before in previous. The same slot must go to the later call that turns focus
  // off, which reads it to hand the foreground back.
  ASSERT_TRUE(shell::set_hud_window_focusable(access, *desktop, previous, true, log.sink()).ok());
  EXPECT_EQ(hud.exstyle() & WS_EX_NOACTIVATE, 0u);
  EXPECT_EQ(GetForegroundWindow(), hud.hwnd);
  EXPECT_EQ(GetFocus(), hud.hwnd);
  EXPECT_EQ(previous.window, reinterpret_cast<std::uintptr_t>(editor.hwnd));

  ASSERT_TRUE(shell::set_hud_window_focusable(access, *desktop, previous, false, log.sink()).ok());
  EXPECT_NE(hud.exstyle() & WS_EX_NOACTIVATE, 0u);
  EXPECT_EQ(GetForegroundWindow(), editor.hwnd);
  // The slot is emptied once used, so a later call cannot hand focus to a window remembered from
  // an earlier round.
  EXPECT_FALSE(previous.window.has_value());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[HUD] native focusable applied focusable=true",
                                                 "[HUD] native focusable applied focusable=false"}));

  // The editor closed meanwhile: nothing is handed back, the slot empties.
  ASSERT_TRUE(shell::set_hud_window_focusable(access, *desktop, previous, true, log.sink()).ok());
  // The slot now holds the handle of a window that no longer exists. Turning focus off must still
  // succeed and must still empty it.
  DestroyWindow(editor.hwnd);
  editor.hwnd = nullptr;
  ASSERT_TRUE(shell::set_hud_window_focusable(access, *desktop, previous, false, log.sink()).ok());
  EXPECT_FALSE(previous.window.has_value());
}

TEST(HudWindowCommands, HidingTheRecordingControl) {
  Window control(WS_POPUP, WS_EX_NOACTIVATE);
  ShowWindow(control.hwnd, SW_SHOWNOACTIVATE);
  Access access(control.hwnd);
  Lines log;
  ASSERT_TRUE(shell::hide_recording_control_window(&access, log.sink()).ok());
  EXPECT_FALSE(IsWindowVisible(control.hwnd));
  ASSERT_TRUE(shell::hide_recording_control_window(&access, log.sink()).ok());  // already hidden: logs all the same
  EXPECT_EQ(log.lines, std::vector<std::string>(2, "[HUD] dedicated recording control hidden before main claim"));
  // With no control window there is nothing to hide: the call succeeds and adds no line, so the
  // count stays at 2.
  ASSERT_TRUE(shell::hide_recording_control_window(nullptr, log.sink()).ok());
  EXPECT_EQ(log.lines.size(), 2u);
}

}  // namespace
