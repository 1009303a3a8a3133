// The terminal the program runs in: its size and its input settings.
// Errors carry errno as the code and the system's text as the message.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/result.hpp"

namespace platform {

struct TerminalSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The size of the terminal behind `fd` (fails with ENOTTY when it is none).
Result<TerminalSize> terminal_size(int fd);

// The settings of the terminal behind `fd`.
Result<struct termios> read_terminal_mode(int fd);

// Applies settings at once (pending output is not waited for).
Status write_terminal_mode(int fd, const struct termios& mode);

// `saved` switched to raw byte input: no line editing, no echo, no signal
// keys (Ctrl+C arrives as 0x03), no input or output translation, reads
// return as soon as one byte is there. The bytes written to the terminal
// pass through unchanged, so a program on a pseudo-terminal behind us keeps
// control over its own line endings.
struct termios raw_mode(const struct termios& saved) noexcept;

// An Error for an errno value: the system's text and the number.
Error os_error(int err);

}  // namespace platform
