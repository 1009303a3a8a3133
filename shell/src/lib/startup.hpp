// Start-up of the shell and the handlers that later act on the settings
// window (labelled "main"): the tray icon and its menu, a second start of the
// program, closing the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/app.hpp"
#include "appshell/tray.hpp"
#include "sidecar.hpp"

namespace shell {

inline constexpr std::string_view kMainWindow = "main";

// True when one argument equals `flag` exactly (case-sensitive, the whole
// argument), the program path included.
bool has_flag(const std::vector<std::string>& argv, std::string_view flag);

// What the start-up closure needs besides the application; tests replace it.
struct StartupServices {
  // The command line of the process, the program path first.
  std::function<std::vector<std::string>()> arguments;
  // The autostart plugin: whether the entry is enabled, and writing it anew
  // for the running executable with "--minimized". Unset: not available.
  std::function<platform::Result<bool>(const appshell::AppHandle&)> autostart_is_enabled;
  std::function<platform::Status(const appshell::AppHandle&)> autostart_enable;
  // The side-programs plugin.
  std::shared_ptr<SidecarLauncher> launcher;
  EngineStartEnvironment engine = EngineStartEnvironment::real();
};

// The start-up closure: minimized flag, autostart reconciliation, tray icon,
// rendering visibility and icon of the settings window, its first show unless
// "--minimized", close-to-hide, and the engine start. An error is fatal.
platform::Status setup_app(appshell::App& app, const StartupServices& services);

// Shows the window and applies its icon again; a failure is logged.
void show_main_window(const appshell::WebviewWindow& window);

// Applies the application icon; phase is "before-show" or "after-show". The
// outcome is logged.
void apply_main_window_icon(const appshell::WebviewWindow& window, std::string_view phase);

void on_tray_icon_event(const appshell::AppHandle& app, const appshell::TrayIconEvent& event);
void on_tray_menu_event(const appshell::AppHandle& app, const appshell::MenuEvent& event);
// A second start of the program handed over its arguments (program path
// first) and working folder.
void on_second_instance(const appshell::AppHandle& app, const std::vector<std::string>& argv,
                        const std::string& cwd);
void on_main_window_event(const appshell::WebviewWindow& window, appshell::WindowEvent& event);

}  // namespace shell
