// Where the application keeps its data: TALVENQUIRREL_DATA_DIR, else
// LOCALAPPDATA/Talvenquirrel, else $XDG_DATA_HOME (or ~/.local/share)/Talvenquirrel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// How TALVENQUIRREL_DATA_DIR counts as given.
enum class DataDirVariable {
  WhenSet,       // any value, even empty, is taken (the shell's updater)
  WhenNonEmpty,  // only a non-empty value is taken (the console relay)
};

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

// The data directory, or nullopt when no rule yields one.
std::optional<std::filesystem::path> data_directory(DataDirVariable rule,
                                                    const EnvLookup& env = process_environment());

}  // namespace platform
