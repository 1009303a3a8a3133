/*
 * Implements the window and desktop interfaces with Win32 calls, including subclassing of a
 * window's messages. Every subclass goes through one system callback, trampoline, which turns the
 * raw message into a WindowMessage and calls the procedure recorded in an Installed entry. That
 * procedure can pass the message on with def_subclass_proc. The entries live in g_installed and
 * their addresses are known to the system, so an entry may be freed only after its system subclass
 * is removed. Whatever is left when the window is destroyed is cleared by the trampoline.
 */
#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32_hud_window.hpp"
#include "platform/win32_text.hpp"

namespace platform {
namespace {

// trampoline casts the system's STYLESTRUCT pointer to StyleStruct, which works only while both
// layouts agree; these checks stop the build if they drift apart.
static_assert(sizeof(StyleStruct) == sizeof(STYLESTRUCT));
static_assert(offsetof(StyleStruct, style_old) == offsetof(STYLESTRUCT, styleOld));
static_assert(offsetof(StyleStruct, style_new) == offsetof(STYLESTRUCT, styleNew));
static_assert(kWmStyleChanging == WM_STYLECHANGING && kWmNcDestroy == WM_NCDESTROY && kWmNcActivate == WM_NCACTIVATE);

HWND hwnd_of(WindowId id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }
WindowId id_of(HWND hwnd) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)); }

// One of our subclass procedures on one window. Its address is the system
// subclass's id and reference data, so the system keeps one subclass per
// (procedure, id) of ours.
struct Installed {
  SubclassProc proc;
  std::uintptr_t id;
  // Can change while installed: setting the same procedure and id again replaces just this value.
  std::uintptr_t ref;
};

// What is installed, per window. Used on the UI thread; the lock only keeps
// the map itself sound.
std::mutex g_mutex;
// Held by unique_ptr so that an entry keeps its address when the vector grows; the system has that
// address as key and data.
std::map<HWND, std::vector<std::unique_ptr<Installed>>> g_installed;

// The caller must hold g_mutex, and the pointer is good only until the entry is forgotten.
Installed* find_installed(HWND hwnd, SubclassProc proc, std::uintptr_t id) {
  auto it = g_installed.find(hwnd);
  if (it == g_installed.end()) return nullptr;
  for (auto& entry : it->second) {
    if (entry->proc == proc && entry->id == id) return entry.get();
  }
  return nullptr;
}

LRESULT CALLBACK trampoline(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR uid, DWORD_PTR data);

// Takes g_mutex itself, so calling it with the lock held would deadlock. It matches by address
// alone and does nothing if the entry is already gone. The window's map item goes with its last
// entry.
void forget(HWND hwnd, Installed* entry) {
  std::lock_guard lock(g_mutex);
  auto it = g_installed.find(hwnd);
  if (it == g_installed.end()) return;
  std::erase_if(it->second, [&](const auto& e) { return e.get() == entry; });
  if (it->second.empty()) g_installed.erase(it);
}

class Win32Window final : public NativeWindowOps {
 public:
  explicit Win32Window(HWND hwnd) : hwnd_(hwnd) {}

  WindowId id() const override { return id_of(hwnd_); }

  std::uint64_t get_long(int index) override {
    return static_cast<std::uint64_t>(GetWindowLongPtrW(hwnd_, index));
  }
  void set_long(int index, std::uint64_t value) override {
    SetWindowLongPtrW(hwnd_, index, static_cast<LONG_PTR>(value));
  }

  Status set_window_pos(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                        std::uint32_t flags) override {
    // The null insert-after handle means the top of the Z order, so flags needs SWP_NOZORDER if
    // the window is to keep its place.
    if (!SetWindowPos(hwnd_, nullptr, x, y, cx, cy, flags)) return win32::last_hresult_error();
    return {};
  }

  void show_window(ShowCommand command) override {
    // Every command other than Hide shows the window without activating it, leaving the focus
    // where it was.
    ShowWindow(hwnd_, command == ShowCommand::Hide ? SW_HIDE : SW_SHOWNOACTIVATE);
  }
  bool is_visible() override { return IsWindowVisible(hwnd_) != 0; }

  Status set_window_region(const Region& region) override {
    const RegionRect& r = region.rect;
    // Cleared first so that a failure below which sets no code does not report one left by an
    // earlier call.
    SetLastError(0);
    HRGN rgn = region.shape == Region::Shape::RoundedRectangle
                   ? CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, region.corner_diameter,
                                        region.corner_diameter)
                   : CreateRectRgn(r.left, r.top, r.right, r.bottom);
    if (rgn == nullptr) return win32::last_hresult_error();
    if (!SetWindowRgn(hwnd_, rgn, TRUE)) {
      // The region is still ours after a failure and must be deleted. The error is read first
      // because DeleteObject could overwrite the code.
      Error error = win32::last_hresult_error();
      DeleteObject(rgn);
      return error;
    }
    return {};  // the system owns the region now
  }
  Status clear_window_region() override {
    if (!SetWindowRgn(hwnd_, nullptr, TRUE)) return win32::last_hresult_error();
    return {};
  }

  Status set_nonclient_policy_use_window_style() override {
    const DWORD policy = DWMNCRP_USEWINDOWSTYLE;
    const HRESULT hr = DwmSetWindowAttribute(hwnd_, DWMWA_NCRENDERING_POLICY, &policy, sizeof policy);
    // DWM returns its error directly, so hr is used and not the thread's last error.
    if (FAILED(hr)) return win32::hresult_error(static_cast<std::int32_t>(hr));
    return {};
  }

  Status set_subclass(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) override {
    Installed* entry = nullptr;
    {
      std::lock_guard lock(g_mutex);
      if (Installed* existing = find_installed(hwnd_, proc, subclass_id)) {
        // The system's reference data is the entry's address, which stays the same, so updating
        // the entry is enough; the next message sees the new value.
        existing->ref = ref_data;
        return {};
      }
      auto made = std::make_unique<Installed>(Installed{proc, subclass_id, ref_data});
      entry = made.get();
      g_installed[hwnd_].push_back(std::move(made));
    }
    const auto key = reinterpret_cast<UINT_PTR>(entry);
    // One procedure with ids 1 and 2 gives two entries, hence two keys and two system subclasses
    // sharing the trampoline. The lock is already released here, as forget takes it again on
    // failure.
    if (!SetWindowSubclass(hwnd_, trampoline, key, reinterpret_cast<DWORD_PTR>(entry))) {
      Error error = win32::last_hresult_error();
      forget(hwnd_, entry);
      return error;
    }
    return {};
  }

  bool remove_subclass(SubclassProc proc, std::uintptr_t subclass_id) override {
    Installed* entry = nullptr;
    {
      std::lock_guard lock(g_mutex);
      entry = find_installed(hwnd_, proc, subclass_id);
    }
    if (entry == nullptr) return false;
    // The order matters: once the system has dropped the subclass it no longer passes this address
    // to trampoline, and only then may forget free the entry.
    RemoveWindowSubclass(hwnd_, trampoline, reinterpret_cast<UINT_PTR>(entry));
    forget(hwnd_, entry);
    return true;
  }

  std::intptr_t def_subclass_proc(const WindowMessage& message) override {
    // For a style change, style points at the system's own structure, so edits made by the
    // procedure reach the next handler and the system.
    const LPARAM lparam =
        message.style != nullptr ? reinterpret_cast<LPARAM>(message.style) : static_cast<LPARAM>(message.lparam);
    return DefSubclassProc(hwnd_, message.msg, static_cast<WPARAM>(message.wparam), lparam);
  }

  Status redraw(std::uint32_t flags) override {
    if (!RedrawWindow(hwnd_, nullptr, nullptr, flags)) return win32::last_hresult_error();
    return {};
  }

 private:
  HWND hwnd_;
};

LRESULT CALLBACK trampoline(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  // Copied first: the procedure may remove itself (and free the entry).
  const Installed entry = *reinterpret_cast<const Installed*>(data);
  Win32Window window(hwnd);
  WindowMessage message;
  message.msg = msg;
  message.wparam = static_cast<std::intptr_t>(wparam);
  message.lparam = static_cast<std::intptr_t>(lparam);
  // Only for this message is lparam known to point at a style structure; for others it stays a
  // plain number.
  if (msg == WM_STYLECHANGING && lparam != 0) message.style = reinterpret_cast<StyleStruct*>(lparam);
  const std::intptr_t result = entry.proc(window, message, entry.id, entry.ref);
  if (msg == WM_NCDESTROY) {
    // The window is going: what is still installed goes with it.
    std::vector<std::unique_ptr<Installed>> left;
    {
      std::lock_guard lock(g_mutex);
      if (auto it = g_installed.find(hwnd); it != g_installed.end()) {
        // Moved out under the lock but removed from the system after it is released. The entries
        // stay alive until the loop is done, so each key is still a valid address. If a procedure
        // passes the message on, an inner trampoline call empties the map and the outer one finds
        // nothing.
        left = std::move(it->second);
        g_installed.erase(it);
      }
    }
    for (auto& e : left) RemoveWindowSubclass(hwnd, trampoline, reinterpret_cast<UINT_PTR>(e.get()));
  }
  return static_cast<LRESULT>(result);
}

class Win32Desktop final : public Desktop {
 public:
  // With no foreground window the id is 0.
  WindowId foreground_window() override { return id_of(GetForegroundWindow()); }
  bool is_window(WindowId window) override { return IsWindow(hwnd_of(window)) != 0; }
  bool is_window_visible(WindowId window) override { return IsWindowVisible(hwnd_of(window)) != 0; }
  std::uint32_t window_thread_id(WindowId window) override {
    return GetWindowThreadProcessId(hwnd_of(window), nullptr);
  }
  std::uint32_t current_thread_id() override { return GetCurrentThreadId(); }
  bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) override {
    // Attached threads share their input state, which lets focus calls act across them. Detaching
    // needs the same pair of threads with attach false.
    return AttachThreadInput(from_thread, to_thread, attach ? TRUE : FALSE) != 0;
  }
  bool set_foreground_window(WindowId window) override { return SetForegroundWindow(hwnd_of(window)) != 0; }
  bool set_active_window(WindowId window) override { return SetActiveWindow(hwnd_of(window)) != nullptr; }
  bool set_focus(WindowId window) override { return SetFocus(hwnd_of(window)) != nullptr; }
};

}  // namespace

// Gives null for a null handle or one that names no window. The returned object does not own the
// window and does not destroy it.
std::unique_ptr<NativeWindowOps> win32_window_ops(void* hwnd) {
  HWND window = static_cast<HWND>(hwnd);
  if (window == nullptr || !IsWindow(window)) return nullptr;
  return std::make_unique<Win32Window>(window);
}

std::unique_ptr<Desktop> win32_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace platform
