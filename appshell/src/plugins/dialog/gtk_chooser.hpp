// Internals of the native file chooser, visible to its tests.
#pragma once

#include <string>

namespace appshell::plugins::dialog {

// A GTK file-filter pattern that matches `extension` in any letter case
// ("txt" → "*.[tT][xX][tT]"; "*" → "*").
std::string case_insensitive_pattern(const std::string& extension);

}  // namespace appshell::plugins::dialog
