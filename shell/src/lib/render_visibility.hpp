// Keeps the settings window's web view rendering only while the window can be
// seen: visible and not minimized. The window is hidden rather than closed, so
// without this a hidden settings page would keep rendering.
//
// On this platform the web view needs no switch (a hidden or minimized view
// is throttled by the web engine itself), so applying a value always
// succeeds; the rule below still decides when a value is offered.
#pragma once

#include <functional>

#include "appshell/app.hpp"

namespace shell {

// The sync rule: a value is offered to the web view only when it differs from
// the last one it accepted (or none was accepted yet); a refused value is
// offered again at the next watched change.
class VisibilitySync {
 public:
  // Applies a value to the web view; true when it took it.
  using Apply = std::function<bool(bool visible)>;

  enum class Last { Unknown, Visible, Invisible };

  explicit VisibilitySync(Apply apply) : apply_(std::move(apply)) {}

  // The window's state now: shown, and whether minimized.
  void sync(bool shown, bool minimized);
  Last last_applied() const { return last_; }

 private:
  Apply apply_;
  Last last_ = Last::Unknown;
};

// Applies a rendering visibility to the platform's web view; true on success.
// Writes "[appshell] settings rendering visibility sync failed" on failure.
bool sync_settings_webview_visible(appshell::PlatformWebview webview, bool visible);

// Installs the sync on the settings window, on the UI thread, with a first
// sync now. Fails only when the window has no native handle or the work
// cannot be handed to the UI thread.
appshell::Status install_settings_render_visibility(const appshell::WebviewWindow& window);

// Offers the window's current state again (after the shell shows or hides it);
// nothing when no sync is installed.
void resync_settings_render_visibility(const appshell::WebviewWindow& window);

}  // namespace shell
