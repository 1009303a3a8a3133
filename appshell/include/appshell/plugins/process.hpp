// The process plugin ("process"): pages end or restart the application.
//
// Both go through the application's normal exit (AppHandle::exit/restart):
// the loop stops, the run events fire (so the application stops what it
// started, e.g. its side programs), the layer cleans up, and only then does
// the process end, or start again.
//
// Commands:
//   exit {code: integer}  → null, then the application exits with `code`
//   restart               → null, then the application restarts
#pragma once

#include <memory>

#include "appshell/app.hpp"

namespace appshell::plugins::process {

std::unique_ptr<Plugin> init();

}  // namespace appshell::plugins::process
