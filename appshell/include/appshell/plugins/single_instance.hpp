// The single-instance plugin ("single-instance"): one running instance per
// user; a second start hands its arguments and working folder to the first
// and ends.
//
// The instances meet in a private runtime folder of the user,
//   $XDG_RUNTIME_DIR/<identifier>   (else /tmp/<identifier>-<uid>), mode 0700,
// holding a lock file and a Unix socket. The first instance takes an
// exclusive lock (flock) for its whole life and listens on the socket; a
// socket left behind by an instance that died is removed by the next one
// that takes the lock. A second start finds the lock taken, connects, checks
// that the listener runs as the same user, sends {argv, cwd} as JSON, waits
// for the receipt and ends with exit code 0, all within the plugin's init,
// before any window exists. The first instance accepts only peers of its own
// user (SO_PEERCRED) and calls the callback on the UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/app.hpp"

namespace appshell::plugins::single_instance {

// argv: the second start's arguments, program path first; cwd: its folder.
using Callback = std::function<void(AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

struct Options {
  std::string runtime_dir;        // empty: the default above
  std::vector<std::string> argv;  // what a second start hands over; empty: this process's arguments
  std::string cwd;                // empty: this process's working folder
  // How a second start ends after handing over (default: at once, code 0).
  std::function<void()> exit_after_handover;
  // How long a second start keeps trying to reach a first one that holds the lock.
  std::chrono::milliseconds handover_timeout{5000};
};

// What a second start sends.
struct Handover {
  std::vector<std::string> argv;
  std::string cwd;
};
std::string encode_handover(const Handover& handover);
Result<Handover> decode_handover(std::string_view text);

// $XDG_RUNTIME_DIR/<identifier>, else /tmp/<identifier>-<uid>.
Result<std::string> default_runtime_dir(std::string_view identifier);

std::unique_ptr<Plugin> init(Callback callback, Options options = {});

}  // namespace appshell::plugins::single_instance
