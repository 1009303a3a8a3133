/*
 * Brings the shell up and answers the tray, a second start and the window's close request.
 * setup_app builds the tray, prepares the settings window and starts the engine last, so an
 * earlier error returns with no engine running. The handlers look the window up by its label and
 * go through show_main_window, which shows it, applies the icon and resyncs rendering. Closing
 * only hides the window, and the process goes on until an exit is requested.
 */
#include "startup.hpp"

#include <algorithm>

#include "render_visibility.hpp"
#include "shell_log.hpp"

namespace shell {

bool has_flag(const std::vector<std::string>& argv, std::string_view flag) {
  return std::any_of(argv.begin(), argv.end(), [&](const std::string& a) { return a == flag; });
}

void apply_main_window_icon(const appshell::WebviewWindow& window, std::string_view phase) {
  // Stays empty on success and thereby picks the log line below.
  std::string reason;
  if (auto native = window.native_handle(); !native) {
    reason = native.error().message;
  } else {
    auto png = window.app().context().app_icon_png;
    if (png.empty()) {
      reason = "could not load bundled icon resource: the program carries no application icon";
    } else if (auto set = window.set_icon_png(png); !set) {
      reason = "could not load bundled icon resource: " + set.error().message;
    }
  }
  if (reason.empty()) {
    write_stderr_line("[appshell] main window icon applied phase=" + std::string(phase));
  } else {
    write_stderr_line("[appshell] main window icon apply failed phase=" + std::string(phase) + " error=" + reason);
  }
}

// A failed show is logged and ends here, leaving the icon and the rendering state as they were.
void show_main_window(const appshell::WebviewWindow& window) {
  if (auto shown = window.show(); !shown) {
    write_stderr_line("[appshell] main window show failed error=" + shown.error().message);
    return;
  }
  apply_main_window_icon(window, "after-show");
  // The installed sync listens to resize, move and focus events only, so a show or hide has to
  // offer the new state itself.
  resync_settings_render_visibility(window);
}

void on_tray_icon_event(const appshell::AppHandle& app, const appshell::TrayIconEvent& event) {
  using Kind = appshell::TrayIconEvent::Kind;
  const bool left = event.button == appshell::MouseButton::Left;
  // A click reports press and release separately, and only the release counts: left Down is
  // ignored, left Up shows the window, and the right button does nothing here.
  const bool release = event.kind == Kind::Click && left && event.state == appshell::MouseButtonState::Up;
  const bool double_click = event.kind == Kind::DoubleClick && left;
  if (!release && !double_click) return;
  auto main = app.get_webview_window(kMainWindow);
  if (!main) return;
  show_main_window(*main);
  (void)main->unminimize();
  (void)main->set_focus();
  // The resync inside show_main_window may have seen the window still minimized, which counts as
  // invisible; after unminimize the state is offered again.
  resync_settings_render_visibility(*main);
}

void on_tray_menu_event(const appshell::AppHandle& app, const appshell::MenuEvent& event) {
  // The ids are those given to the menu items in setup_app; any other id is ignored.
  if (event.id == "quit") {
    app.exit(0);
  } else if (event.id == "settings") {
    if (auto main = app.get_webview_window(kMainWindow)) {
      show_main_window(*main);
      (void)main->set_focus();
    }
  }
}

void on_second_instance(const appshell::AppHandle& app, const std::vector<std::string>& argv, const std::string&) {
  // Here the running instance acts on the second start's arguments: "--quit" ends this process,
  // anything else brings its window forward.
  if (has_flag(argv, "--quit")) {
    write_stderr_line("[appshell] single-instance fired argv_quit=true");
    app.exit(0);
    return;
  }
  write_stderr_line("[appshell] single-instance fired argv_quit=false");
  if (auto main = app.get_webview_window(kMainWindow)) {
    show_main_window(*main);
    (void)main->set_focus();
  }
}

void on_main_window_event(const appshell::WebviewWindow& window, appshell::WindowEvent& event) {
  if (event.kind != appshell::WindowEvent::Kind::CloseRequested) return;
  // Without this the close would go ahead, and later lookups of the window by label would have
  // nothing to show.
  event.prevent_close();
  (void)window.hide();
  resync_settings_render_visibility(window);
}

platform::Status setup_app(appshell::App& app, const StartupServices& services) {
  appshell::AppHandle handle = app.handle();
  const bool minimized = has_flag(services.arguments(), "--minimized");

  // Rewrites the entry only when it is already enabled, so a disabled autostart stays disabled. A
  // failed query skips the step silently, a failed rewrite is logged, and neither stops the
  // start-up.
  if (services.autostart_is_enabled && services.autostart_enable) {
    auto enabled = services.autostart_is_enabled(handle);
    if (enabled && *enabled) {
      if (auto again = services.autostart_enable(handle)) {
        write_stderr_line("[appshell] autostart reconciled to current_exe");
      } else {
        write_stderr_line("[appshell] autostart reconcile failed: " + again.error().message);
      }
    }
  }

  auto menu = appshell::Menu::with_items({
      appshell::MenuItem::with_id("settings", "Settings"),
      appshell::MenuItem::with_id("quit", "Quit"),
  });
  // The menu is kept off the left click because on_tray_icon_event uses that button to show the
  // window.
  auto tray = appshell::TrayIconBuilder()
                  .icon(appshell::Image::from_png(handle.context().app_icon_png))
                  .menu(std::move(menu))
                  .show_menu_on_left_click(false)
                  .tooltip("Talvenquirrel")
                  .on_menu_event(&on_tray_menu_event)
                  .on_tray_icon_event(&on_tray_icon_event)
                  .build(handle);
  if (!tray) return tray.error();

  auto main = handle.get_webview_window(kMainWindow);
  if (!main) return platform::Error("window \"main\" not found");
  // Only a failure to hand over the work is returned here. If the work runs later than the first
  // show, that show's resync finds nothing installed, and the install then does its own first
  // sync.
  if (auto installed = install_settings_render_visibility(*main); !installed) return installed;
  apply_main_window_icon(*main, "before-show");
  // With "--minimized" the window stays unshown until the tray or a second start asks for it.
  if (!minimized) show_main_window(*main);
  // The handler keeps its own copy of the window, since the local one ends with this function.
  main->on_window_event([window = *main](appshell::WindowEvent& event) { on_main_window_event(window, event); });

  if (!services.launcher) return platform::Error("failed to find talvenquirrel-engine sidecar: no side-programs plugin");
  return start_engine(handle, *services.launcher, services.engine);
}

}  // namespace shell
