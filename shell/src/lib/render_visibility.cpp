#include "render_visibility.hpp"

#include <memory>

#include "shell_log.hpp"

namespace shell {

void VisibilitySync::sync(bool shown, bool minimized) {
  const bool visible = shown && !minimized;
  const Last wanted = visible ? Last::Visible : Last::Invisible;
  if (last_ == wanted) return;
  if (apply_(visible)) last_ = wanted;
}

bool sync_settings_webview_visible(appshell::PlatformWebview, bool) {
  // The web engine throttles a view whose window is hidden or minimized by
  // itself; there is nothing to switch, so the value always takes. (A
  // platform with a switch writes "[appshell] settings rendering visibility
  // sync failed" when it refuses.)
  return true;
}

namespace {

// The installed sync of the settings window, kept by the application.
struct SettingsRenderVisibility {
  std::shared_ptr<VisibilitySync> sync;
};

void sync_now(const appshell::WebviewWindow& window, VisibilitySync& sync) {
  auto shown = window.is_visible();
  auto minimized = window.is_minimized();
  sync.sync(shown.value_or(false), minimized.value_or(false));
}

}  // namespace

appshell::Status install_settings_render_visibility(const appshell::WebviewWindow& window) {
  auto native = window.native_handle();
  if (!native) return native.error();
  appshell::AppHandle app = window.app();
  return app.run_on_main_thread([window, app] {
    appshell::PlatformWebview webview = nullptr;
    (void)window.with_webview([&](appshell::PlatformWebview w) { webview = w; });
    auto sync = std::make_shared<VisibilitySync>(
        [webview](bool visible) { return sync_settings_webview_visible(webview, visible); });
    if (!app.manage(std::make_shared<SettingsRenderVisibility>(SettingsRenderVisibility{sync}))) {
      write_stderr_line("[appshell] settings rendering visibility install failed stage=subclass");
      return;
    }
    // Size, position and show changes are the ones that can change what the
    // user sees of the window.
    std::weak_ptr<VisibilitySync> weak = sync;
    window.on_window_event([window, weak](appshell::WindowEvent& event) {
      using Kind = appshell::WindowEvent::Kind;
      if (event.kind != Kind::Resized && event.kind != Kind::Moved && event.kind != Kind::Focused) return;
      if (auto s = weak.lock()) sync_now(window, *s);
    });
    sync_now(window, *sync);
  });
}

void resync_settings_render_visibility(const appshell::WebviewWindow& window) {
  auto installed = window.app().try_state<SettingsRenderVisibility>();
  if (installed && installed->sync) sync_now(window, *installed->sync);
}

}  // namespace shell
