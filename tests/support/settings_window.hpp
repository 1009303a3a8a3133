// Test support: the shell as the user starts it (its own context and
// plugins, the main window shown) for end-to-end tests of the settings
// window's page, driven from a second thread, and their fixture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "page_driver.hpp"
#include "standin_engine.hpp"

namespace tq_test {

using SettingsScenario = std::function<void(appshell::AppHandle&, const appshell::WebviewWindow&)>;

// Registers plugins on the application being built.
using PluginSetup = std::function<void(appshell::Builder&)>;

// Builds the shell's context with its plugins (those `plugins` registers,
// else the shell's own), shows the main window, and once its page has the
// bridge runs `scenario` on a second thread; the application exits when the
// scenario returns. A context or application that does not build, a window
// or bridge that does not come, or a loop that does not end with code 0 is a
// test failure.
void run_settings_window(const SettingsScenario& scenario, const PluginSetup& plugins = {});

// Saves a picture of the window's page as `name` under build/screenshots once
// entrance springs and slides have settled; one not saved is a test failure.
void snap(appshell::AppHandle& app, const appshell::WebviewWindow& w, const std::string& name);

// A fixture for those tests: each test has a fresh scratch folder (named
// after `scratch_prefix`) and the stand-in engine serving from it on its
// fixed port, up and healthy before the test body; the program's private X
// display is registered by this library. Skipped when the stand-in is not
// built.
class SettingsWindowTest : public ::testing::Test {
 protected:
  explicit SettingsWindowTest(std::string scratch_prefix) : scratch_prefix_(std::move(scratch_prefix)) {}
  void SetUp() override;
  void TearDown() override;

  // Registers the autostart plugin as the shell has it (started minimized),
  // its entry kept in the scratch folder.
  void add_autostart(appshell::Builder& builder) const;

  std::unique_ptr<ScratchDirs> dirs_;
  std::unique_ptr<StandinEngine> engine_;

 private:
  std::string scratch_prefix_;
};

}  // namespace tq_test
