// The autostart plugin ("autostart"): start the application with the user's
// session.
//
// On this platform the entry is an XDG autostart file,
//   $XDG_CONFIG_HOME/autostart/<identifier>.desktop  (default ~/.config)
// whose Exec line runs the current executable with the launch arguments the
// application registered (e.g. "--minimized"), quoted by the Desktop Entry
// rules. The file is replaced in one step, so a crash never leaves half an
// entry behind.
//
// Commands (pages): is_enabled → boolean; enable → null; disable → null.
// Native code reaches the same operations through the managed `AutoLaunch`
// (e.g. to re-register the entry for a program that has moved).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appshell/app.hpp"

namespace appshell::plugins::autostart {

struct Options {
  std::vector<std::string> args;  // launch arguments after the program path
  std::string config_dir;         // empty: $XDG_CONFIG_HOME, else $HOME/.config
  std::string executable;         // empty: the running program
};

// The autostart entry of one application. Thread-safe (every call works on
// the file system only).
class AutoLaunch {
 public:
  AutoLaunch(std::string identifier, std::string app_name, Options options);

  // Whether the entry exists and is not switched off (Hidden=true).
  Result<bool> is_enabled() const;
  // Writes the entry for the current executable (replacing an older one).
  Status enable() const;
  // Removes the entry; no entry is not an error.
  Status disable() const;

  // The entry's path, e.g. "/home/u/.config/autostart/com.example.app.desktop".
  Result<std::string> entry_path() const;
  // The entry's text as enable() writes it.
  Result<std::string> entry_text() const;

 private:
  std::string identifier_;
  std::string app_name_;
  Options options_;
};

// The value of an Exec key that runs `argv` (program first): each argument
// quoted when it needs to be, "%" doubled, and the result escaped as a
// Desktop Entry string value. Fails for text that an entry cannot hold
// (invalid UTF-8, control characters other than tab and line breaks).
Result<std::string> exec_value(const std::vector<std::string>& argv);

// The managed entry of an application (added by the plugin's init).
std::shared_ptr<AutoLaunch> auto_launch(const AppHandle& app);

std::unique_ptr<Plugin> init(Options options);

}  // namespace appshell::plugins::autostart
