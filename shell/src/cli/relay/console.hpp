// The relay's own terminal: its size, its input settings (saved once before
// the first change, put back on every way out) and the signals that stand
// for the user closing or interrupting the relay from outside.
#pragma once

#include <termios.h>

#include "platform/result.hpp"
#include "platform/terminal.hpp"

namespace relay {

// Size of the terminal behind standard output.
platform::Result<platform::TerminalSize> console_size();

// Reads the settings of standard input and keeps them, once: only the first
// successful save counts.
platform::Status save_console_mode();

// The saved settings, or null before a save.
const struct termios* saved_console_mode() noexcept;

// Switches standard input to raw byte input (see platform::raw_mode).
platform::Status enter_raw_console_mode();

// Puts the saved settings back, if any were saved. Errors are ignored.
void restore_console_mode() noexcept;

// What the relay does when it is interrupted, terminated or hung up:
// restore the terminal, deregister the session (1 s). The signal's default
// action follows.
void console_ctrl_handler(int signal) noexcept;

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread (and so in
// every thread started after it) and ignores SIGPIPE. Call first in main.
void block_console_signals();

// Starts the detached thread that waits for those signals and runs
// console_ctrl_handler before the default action ends the relay.
void start_console_signal_thread();

}  // namespace relay
