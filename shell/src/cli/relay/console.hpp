// The relay's own terminal: its size, its input settings (saved once before
// the first change, put back on every way out) and the signals that stand
// for the user closing or interrupting the relay from outside.
#pragma once

#include <cstdint>

#include "platform/result.hpp"

#ifdef _WIN32
#include "platform/win32_console.hpp"
#else
#include <termios.h>

#include "platform/terminal.hpp"
#endif

namespace relay {

// Set up first in main, before other threads start: what the relay does
// when it is interrupted or its console goes away. On Linux the console
// signals are blocked in every thread and one thread waits for them (see
// below); on Windows the control handler is installed with the saved
// console mode instead, and this does nothing.
void install_console_control();

#ifdef _WIN32

// The Windows console: size of the console screen behind standard output,
// and the input mode of standard input (saved once, before the first change,
// together with installing console_ctrl_handler; put back on every way out).
platform::Result<platform::win32::ConsoleSize> console_size();
platform::Status save_console_mode();
// The saved mode, if one was saved.
const std::uint32_t* saved_console_mode() noexcept;
// The saved mode with processed, line and echo input off and virtual
// terminal input on: (saved AND NOT 0x0207) OR 0x0200.
std::uint32_t raw_console_mode(std::uint32_t saved) noexcept;
platform::Status enter_raw_console_mode();
void restore_console_mode() noexcept;
// For Ctrl+C, Ctrl+Break and the console closing: restore the mode and
// deregister the session (1 s). Never handles the event, so the system's
// default handling (ending the relay) follows.
int console_ctrl_handler(unsigned long event) noexcept;

#else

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

#endif

}  // namespace relay
