// The shell's plugins, registered in their fixed order: single instance,
// side programs, opener, autostart (launch argument "--minimized"), updater,
// process, dialogs, files.
#pragma once

#include "appshell/app.hpp"
#include "startup.hpp"

namespace shell {

// Registers the plugins on the builder and gives what the start-up closure
// uses of them (the side-programs launcher, the autostart entry, the command
// line).
StartupServices register_plugins(appshell::Builder& builder);

// The side-programs plugin as the engine start uses it.
std::shared_ptr<SidecarLauncher> plugin_sidecar_launcher();

}  // namespace shell
