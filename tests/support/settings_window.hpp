// Test support: the shell as the user starts it (its own context and
// plugins, the main window shown) for end-to-end tests of the settings
// window's page, driven from a second thread.
#pragma once

#include <functional>

#include "appshell/appshell.hpp"

namespace tq_test {

using SettingsScenario = std::function<void(appshell::AppHandle&, const appshell::WebviewWindow&)>;

// Builds the shell's context with its plugins, shows the main window, and
// once its page has the bridge runs `scenario` on a second thread; the
// application exits when the scenario returns. A context or application that
// does not build, a window or bridge that does not come, or a loop that does
// not end with code 0 is a test failure.
void run_settings_window(const SettingsScenario& scenario);

}  // namespace tq_test
