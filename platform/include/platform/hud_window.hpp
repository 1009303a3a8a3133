// Native window operations for overlay windows (the HUD and its siblings):
// style words, window region, showing without activation, redraw, and the
// desktop-wide foreground and focus calls.
//
// The interface follows the Win32 user32 model so that the product's window
// commands are one piece of platform-neutral code: a window carries a style and
// an extended style word (Win32 bit values), a subclass chain that sees style
// changes before they apply, a region in physical pixels, and a visibility.
// Platforms without these notions emulate them (X11: style words mapped onto
// GTK state, regions as XShape rectangles, foreground as EWMH
// _NET_ACTIVE_WINDOW).
//
// Errors carry the platform's message for the failure in `message` (may be
// empty) and an HRESULT-style code in `code` (the 32-bit pattern stored in an
// int); callers format them for users.
//
// Thread: every call runs on the UI thread that owns the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Identifies a top-level window of any client (HWND on Windows, the client
// window's XID on X11). 0 means none.
using WindowId = std::uint64_t;

// Indices of the two style words.
inline constexpr int kGwlStyle = -16;
inline constexpr int kGwlExStyle = -20;

// Style word bits (Win32 values).
namespace ws {
inline constexpr std::uint64_t kPopup = 0x80000000;
inline constexpr std::uint64_t kVisible = 0x10000000;
inline constexpr std::uint64_t kCaption = 0x00C00000;  // border + dialog frame
inline constexpr std::uint64_t kSysMenu = 0x00080000;
inline constexpr std::uint64_t kThickFrame = 0x00040000;
inline constexpr std::uint64_t kMinimizeBox = 0x00020000;
inline constexpr std::uint64_t kMaximizeBox = 0x00010000;
}  // namespace ws

// Extended style word bits (Win32 values).
namespace ws_ex {
inline constexpr std::uint64_t kDlgModalFrame = 0x00000001;
inline constexpr std::uint64_t kTopmost = 0x00000008;
inline constexpr std::uint64_t kToolWindow = 0x00000080;
inline constexpr std::uint64_t kWindowEdge = 0x00000100;
inline constexpr std::uint64_t kClientEdge = 0x00000200;
inline constexpr std::uint64_t kContextHelp = 0x00000400;
inline constexpr std::uint64_t kStaticEdge = 0x00020000;
inline constexpr std::uint64_t kAppWindow = 0x00040000;
inline constexpr std::uint64_t kLayered = 0x00080000;
inline constexpr std::uint64_t kNoActivate = 0x08000000;
}  // namespace ws_ex

// Flags of set_window_pos (Win32 SWP_* values).
namespace swp {
inline constexpr std::uint32_t kNoSize = 0x0001;
inline constexpr std::uint32_t kNoMove = 0x0002;
inline constexpr std::uint32_t kNoZOrder = 0x0004;
inline constexpr std::uint32_t kNoActivate = 0x0010;
inline constexpr std::uint32_t kFrameChanged = 0x0020;
}  // namespace swp

// Flags of redraw (Win32 RDW_* values).
namespace rdw {
inline constexpr std::uint32_t kInvalidate = 0x0001;
inline constexpr std::uint32_t kErase = 0x0004;
inline constexpr std::uint32_t kAllChildren = 0x0080;
inline constexpr std::uint32_t kUpdateNow = 0x0100;
inline constexpr std::uint32_t kFrame = 0x0400;
}  // namespace rdw

enum class ShowCommand {
  Hide,            // SW_HIDE
  ShowNoActivate,  // SW_SHOWNOACTIVATE: shown, the active window stays active
};

// Messages a subclass procedure receives (Win32 numbers).
inline constexpr std::uint32_t kWmStyleChanging = 0x007C;
inline constexpr std::uint32_t kWmNcDestroy = 0x0082;
inline constexpr std::uint32_t kWmNcActivate = 0x0086;

// The proposed change of a style word (STYLESTRUCT); a subclass may rewrite
// style_new before it applies.
struct StyleStruct {
  std::uint32_t style_old = 0;
  std::uint32_t style_new = 0;
};

struct WindowMessage {
  std::uint32_t msg = 0;
  std::intptr_t wparam = 0;  // WM_STYLECHANGING: the style index (kGwlStyle / kGwlExStyle)
  std::intptr_t lparam = 0;
  StyleStruct* style = nullptr;  // WM_STYLECHANGING: the proposed change, may be null
};

class NativeWindowOps;

// A subclass procedure (SUBCLASSPROC). A chain of them sees every message the
// platform routes to a window, most recently installed first; each passes a
// message on with NativeWindowOps::def_subclass_proc.
using SubclassProc = std::intptr_t (*)(NativeWindowOps& window, const WindowMessage& message,
                                       std::uintptr_t subclass_id, std::uintptr_t ref_data);

// An edge-inclusive-left/top, exclusive-right/bottom rectangle in physical
// pixels relative to the window's top-left corner.
struct RegionRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RegionRect&, const RegionRect&) = default;
};

// A window region: a rectangle, or a rectangle with elliptic corners of the
// given diameter (both ellipse axes equal), in physical pixels.
struct Region {
  enum class Shape { Rectangle, RoundedRectangle };
  Shape shape = Shape::Rectangle;
  RegionRect rect;
  std::int32_t corner_diameter = 0;  // RoundedRectangle only
  friend bool operator==(const Region&, const Region&) = default;
};

// The operations on one native window.
class NativeWindowOps {
 public:
  virtual ~NativeWindowOps() = default;

  virtual WindowId id() const = 0;

  // GetWindowLongPtrW / SetWindowLongPtrW for kGwlStyle and kGwlExStyle. A
  // write is first offered to the subclass chain as WM_STYLECHANGING.
  virtual std::uint64_t get_long(int index) = 0;
  virtual void set_long(int index, std::uint64_t value) = 0;

  // SetWindowPos without an insert-after window; positions and sizes in
  // physical pixels. swp::kFrameChanged alone refreshes the frame.
  virtual Status set_window_pos(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                std::uint32_t flags) = 0;

  // ShowWindow; never fails.
  virtual void show_window(ShowCommand command) = 0;
  // IsWindowVisible: whether the window has been shown and not hidden since.
  virtual bool is_visible() = 0;

  // Creates the region and makes it the window's shape (CreateRectRgn or
  // CreateRoundRectRgn, then SetWindowRgn with redraw). On failure the
  // window keeps its previous shape and nothing is leaked.
  virtual Status set_window_region(const Region& region) = 0;
  // SetWindowRgn with no region: the window gets its full shape back.
  virtual Status clear_window_region() = 0;

  // DwmSetWindowAttribute(DWMWA_NCRENDERING_POLICY, DWMNCRP_USEWINDOWSTYLE).
  virtual Status set_nonclient_policy_use_window_style() = 0;

  // SetWindowSubclass: installing the same (proc, id) again only replaces
  // ref_data, so the window carries it once.
  virtual Status set_subclass(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) = 0;
  // RemoveWindowSubclass: false when it was not installed.
  virtual bool remove_subclass(SubclassProc proc, std::uintptr_t subclass_id) = 0;
  // DefSubclassProc: valid only inside a subclass procedure of this window;
  // passes the message to the next procedure of the chain.
  virtual std::intptr_t def_subclass_proc(const WindowMessage& message) = 0;

  // RedrawWindow over the whole window, no update region, with rdw flags.
  virtual Status redraw(std::uint32_t flags) = 0;
};

// Desktop-wide window calls: the foreground (active) window and handing it
// over. None of them fails loudly: a refusal is the system's to make.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // GetForegroundWindow: 0 when no window is in the foreground.
  virtual WindowId foreground_window() = 0;
  // IsWindow / IsWindowVisible for any window, ours or another client's.
  virtual bool is_window(WindowId window) = 0;
  virtual bool is_window_visible(WindowId window) = 0;

  // GetWindowThreadProcessId (0 when unknown) and GetCurrentThreadId.
  virtual std::uint32_t window_thread_id(WindowId window) = 0;
  virtual std::uint32_t current_thread_id() = 0;
  // AttachThreadInput; true when it succeeded.
  virtual bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) = 0;

  // SetForegroundWindow, SetActiveWindow, SetFocus; false when refused.
  virtual bool set_foreground_window(WindowId window) = 0;
  virtual bool set_active_window(WindowId window) = 0;
  virtual bool set_focus(WindowId window) = 0;
};

// Shared machinery of a window's subclass chain, for implementations of
// NativeWindowOps. Not thread-safe (UI thread only).
class SubclassChain {
 public:
  // Installs or updates (proc, id); returns nothing because it cannot fail.
  void set(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data);
  bool remove(SubclassProc proc, std::uintptr_t subclass_id);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // Sends a message through the chain (most recent first); a message that
  // passes the last procedure gets the default result 0.
  std::intptr_t send(NativeWindowOps& window, const WindowMessage& message);
  // The DefSubclassProc of the procedure that is running now.
  std::intptr_t def(NativeWindowOps& window, const WindowMessage& message);

 private:
  struct Entry {
    SubclassProc proc;
    std::uintptr_t id;
    std::uintptr_t ref;
  };
  struct Frame {
    std::vector<Entry> snapshot;  // the chain when the message was sent
    std::size_t remaining;        // snapshot[remaining - 1] is the next to call
  };
  std::intptr_t call_from(NativeWindowOps& window, Frame& frame, const WindowMessage& message);

  std::vector<Entry> entries_;  // in installation order
  std::vector<Frame*> frames_;  // messages being delivered (nested sends)
};

}  // namespace platform
