// The shell's diagnostics: plain lines on standard error with a bracketed
// prefix ("[appshell] ...", "[sidecar stdout] ...").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell {

// Receives one line without its newline. Tests collect lines with it.
using LineSink = std::function<void(std::string_view line)>;

// Writes the line and a newline to standard error in one write, so that lines
// from different threads never interleave.
void write_stderr_line(std::string_view line);

// A sink that writes to standard error.
LineSink stderr_sink();

}  // namespace shell
