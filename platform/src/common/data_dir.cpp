#include "platform/data_dir.hpp"

#include <cstdlib>

namespace platform {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> data_directory(DataDirVariable rule, const EnvLookup& env) {
  constexpr const char* kAppFolder = "Talvenquirrel";
  if (auto v = env("TALVENQUIRREL_DATA_DIR")) {
    if (rule == DataDirVariable::WhenSet || !v->empty()) return std::filesystem::path(*v);
  }
  if (auto v = env("LOCALAPPDATA"); v && !v->empty()) {
    return std::filesystem::path(*v) / kAppFolder;
  }
  if (auto v = env("XDG_DATA_HOME"); v && !v->empty()) {
    return std::filesystem::path(*v) / kAppFolder;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / kAppFolder;
  }
  return std::nullopt;
}

}  // namespace platform
