// The relay's own output: whole writes of bytes to standard output or
// standard error, exactly as given (no line-end translation).
#pragma once

#include <string_view>

namespace relay {

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Writes all of `text` to a descriptor (on Windows: standard output, 1, or
// standard error, 2). False on an error.
bool write_all(int fd, std::string_view text) noexcept;
void write_stderr(std::string_view text) noexcept;

}  // namespace relay
