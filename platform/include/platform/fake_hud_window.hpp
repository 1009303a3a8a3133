// In-memory stand-ins for NativeWindowOps and Desktop, for tests of code that
// drives native windows: they keep the style words, visibility, region and
// foreground as plain data, record every call, and fail on request.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/hud_window.hpp"

namespace platform {

class FakeWindow final : public NativeWindowOps {
 public:
  explicit FakeWindow(WindowId id, std::uint64_t style = ws::kPopup, std::uint64_t exstyle = 0);

  // NativeWindowOps
  WindowId id() const override { return id_; }
  std::uint64_t get_long(int index) override;
  void set_long(int index, std::uint64_t value) override;
  Status set_window_pos(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                        std::uint32_t flags) override;
  void show_window(ShowCommand command) override;
  bool is_visible() override;
  Status set_window_region(const Region& region) override;
  Status clear_window_region() override;
  Status set_nonclient_policy_use_window_style() override;
  Status set_subclass(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) override;
  bool remove_subclass(SubclassProc proc, std::uintptr_t subclass_id) override;
  std::intptr_t def_subclass_proc(const WindowMessage& message) override;
  Status redraw(std::uint32_t flags) override;

  // Sends WM_NCDESTROY through the subclass chain, as a destroyed window would.
  void destroy();
  // Sends any message through the subclass chain.
  std::intptr_t send(const WindowMessage& message) { return chain_.send(*this, message); }
  // Writes a style word directly, bypassing the subclass chain.
  void poke_long(int index, std::uint64_t value);

  // Failures to inject: when set, the call fails with this error and changes nothing.
  std::optional<Error> fail_set_subclass;
  std::optional<Error> fail_nonclient_policy;
  std::optional<Error> fail_set_window_pos;
  std::optional<Error> fail_set_region;
  std::optional<Error> fail_clear_region;
  std::optional<Error> fail_redraw;
  // Runs after every recorded call (with its entry in `calls`), e.g. to model
  // a system that puts frame bits back when the window is shown.
  std::function<void(FakeWindow&, const std::string& call)> on_call;

  // Observed state.
  std::optional<Region> region;       // none = full window shape
  int nonclient_policy_calls = 0;
  int subclass_count() const { return static_cast<int>(chain_.size()); }
  std::vector<std::string> calls;     // one entry per call, in order
  struct Placement {
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  } placement;

 private:
  WindowId id_;
  std::uint64_t style_;
  std::uint64_t exstyle_;
  SubclassChain chain_;
};

class FakeDesktop final : public Desktop {
 public:
  struct Window {
    bool exists = true;
    bool visible = true;
    std::uint32_t thread = 0;
  };

  // Desktop
  WindowId foreground_window() override { return foreground; }
  bool is_window(WindowId window) override;
  bool is_window_visible(WindowId window) override;
  std::uint32_t window_thread_id(WindowId window) override;
  std::uint32_t current_thread_id() override { return current_thread; }
  bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) override;
  bool set_foreground_window(WindowId window) override;
  bool set_active_window(WindowId window) override;
  bool set_focus(WindowId window) override;

  std::map<WindowId, Window> windows;
  WindowId foreground = 0;
  std::uint32_t current_thread = 1;
  bool refuse_foreground = false;  // the system keeps the foreground where it is
  bool refuse_attach = false;
  std::vector<std::string> calls;
};

// "0x" plus upper-case hexadecimal digits, as the fakes record values.
std::string fake_hex(std::uint64_t value);

}  // namespace platform
