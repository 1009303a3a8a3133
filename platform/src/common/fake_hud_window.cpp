#include "platform/fake_hud_window.hpp"

#include <cstdio>

namespace platform {

std::string fake_hex(std::uint64_t value) {
  // "0x", at most 16 digits and the terminator need 19 bytes, so 24 hold any 64-bit value; 255
  // gives "0xFF".
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

namespace {

// Records a call on construction and runs the window's hook once the call
// is over (succeeded or failed).
class Record {
 public:
  Record(FakeWindow& window, std::string call) : window_(window) { window_.calls.push_back(std::move(call)); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (window_.on_call) window_.on_call(window_, window_.calls.back());
  }

 private:
  FakeWindow& window_;
};

}  // namespace

FakeWindow::FakeWindow(WindowId id, std::uint64_t style, std::uint64_t exstyle)
    : id_(id), style_(style), exstyle_(exstyle) {}

std::uint64_t FakeWindow::get_long(int index) {
  return index == kGwlStyle ? style_ : index == kGwlExStyle ? exstyle_ : 0;
}

void FakeWindow::set_long(int index, std::uint64_t value) {
  Record record(*this, "set_long(" + std::to_string(index) + "," + fake_hex(value) + ")");
  std::uint64_t& word = index == kGwlStyle ? style_ : exstyle_;
  StyleStruct change{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(value)};
  // The word still holds its old value here, so a procedure calling get_long sees the style before
  // the change, and it can alter the outcome by rewriting style_new.
  chain_.send(*this, WindowMessage{kWmStyleChanging, index, 0, &change});
  // The message carries only 32 bits, so the upper half comes from the caller and the lower half
  // from the chain: for 0x100000005 with style_new rewritten to 0x4, the word becomes 0x100000004.
  word = (value & ~std::uint64_t{0xFFFFFFFF}) | change.style_new;
}

// Changes the word with no log entry, hook or WM_STYLECHANGING, so subclass procedures get no say.
void FakeWindow::poke_long(int index, std::uint64_t value) {
  (index == kGwlStyle ? style_ : exstyle_) = value;
}

Status FakeWindow::set_window_pos(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                  std::uint32_t flags) {
  Record record(*this, "set_window_pos(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) +
                  "," + std::to_string(cy) + "," + fake_hex(flags) + ")");
  // An injected failure leaves placement as it was, though the call is already in the log.
  if (fail_set_window_pos) return *fail_set_window_pos;
  if (!(flags & swp::kNoMove)) {
    placement.x = x;
    placement.y = y;
  }
  if (!(flags & swp::kNoSize)) {
    placement.cx = cx;
    placement.cy = cy;
  }
  return {};
}

void FakeWindow::show_window(ShowCommand command) {
  if (command == ShowCommand::Hide) {
    // Scoped to the branch, so the hook runs after the visible bit has changed. That bit is
    // written directly, without passing through the chain.
    Record record(*this, "show_window(hide)");
    style_ &= ~ws::kVisible;
  } else {
    Record record(*this, "show_window(show_no_activate)");
    style_ |= ws::kVisible;
  }
}

bool FakeWindow::is_visible() { return (style_ & ws::kVisible) != 0; }

Status FakeWindow::set_window_region(const Region& r) {
  // The corner diameter is logged only for the rounded shape, as in
  // "round_rect_region(0,0,100,50,8)" against "rect_region(0,0,100,50)".
  Record record(*this, std::string(r.shape == Region::Shape::Rectangle ? "rect_region(" : "round_rect_region(") +
                  std::to_string(r.rect.left) + "," + std::to_string(r.rect.top) + "," +
                  std::to_string(r.rect.right) + "," + std::to_string(r.rect.bottom) +
                  (r.shape == Region::Shape::Rectangle ? "" : "," + std::to_string(r.corner_diameter)) + ")");
  if (fail_set_region) return *fail_set_region;
  region = r;
  return {};
}

Status FakeWindow::clear_window_region() {
  Record record(*this, "clear_region");
  if (fail_clear_region) return *fail_clear_region;
  region.reset();
  return {};
}

Status FakeWindow::set_nonclient_policy_use_window_style() {
  Record record(*this, "nonclient_policy");
  if (fail_nonclient_policy) return *fail_nonclient_policy;
  // Counts successes only; failed attempts appear just in the call log.
  ++nonclient_policy_calls;
  return {};
}

Status FakeWindow::set_subclass(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) {
  Record record(*this, "set_subclass(" + std::to_string(subclass_id) + ")");
  if (fail_set_subclass) return *fail_set_subclass;
  chain_.set(proc, subclass_id, ref_data);
  return {};
}

bool FakeWindow::remove_subclass(SubclassProc proc, std::uintptr_t subclass_id) {
  Record record(*this, "remove_subclass(" + std::to_string(subclass_id) + ")");
  return chain_.remove(proc, subclass_id);
}

std::intptr_t FakeWindow::def_subclass_proc(const WindowMessage& message) { return chain_.def(*this, message); }

Status FakeWindow::redraw(std::uint32_t flags) {
  Record record(*this, "redraw(" + fake_hex(flags) + ")");
  if (fail_redraw) return *fail_redraw;
  return {};
}

// Sends WM_NCDESTROY down the chain without logging a call; the chain's entries are not cleared
// here.
void FakeWindow::destroy() { chain_.send(*this, WindowMessage{kWmNcDestroy, 0, 0, nullptr}); }

bool FakeDesktop::is_window(WindowId window) {
  auto it = windows.find(window);
  return it != windows.end() && it->second.exists;
}

// The is_window test comes first because operator[] would insert an entry for an unknown id.
bool FakeDesktop::is_window_visible(WindowId window) { return is_window(window) && windows[window].visible; }

std::uint32_t FakeDesktop::window_thread_id(WindowId window) {
  return is_window(window) ? windows[window].thread : 0;
}

bool FakeDesktop::attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) {
  // Logged before the refusal is considered, so refused attempts show up too.
  calls.push_back(std::string(attach ? "attach(" : "detach(") + std::to_string(from_thread) + "," +
                  std::to_string(to_thread) + ")");
  return !refuse_attach;
}

bool FakeDesktop::set_foreground_window(WindowId window) {
  calls.push_back("set_foreground(" + std::to_string(window) + ")");
  // A refused request or unknown window leaves the previous foreground in place.
  if (refuse_foreground || !is_window(window)) return false;
  foreground = window;
  return true;
}

bool FakeDesktop::set_active_window(WindowId window) {
  calls.push_back("set_active(" + std::to_string(window) + ")");
  // Only reports whether the window exists; unlike the foreground, the active window is not
  // remembered.
  return is_window(window);
}

bool FakeDesktop::set_focus(WindowId window) {
  calls.push_back("set_focus(" + std::to_string(window) + ")");
  return is_window(window);
}

}  // namespace platform
