/*
 * Resolves the program's data folder from environment variables read through a replaceable lookup;
 * the process's own lookup returns UTF-8 on either platform. Variables are tried in a fixed order
 * and the first usable one decides, with nullopt when none does.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

#include "platform/path_text.hpp"

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

namespace platform {

EnvLookup process_environment() {
#ifdef _WIN32
  // The wide environment: the narrow one is in the ANSI code page.
  return [](const char* name) -> std::optional<std::string> {
    const wchar_t* v = ::_wgetenv(win32::to_utf16(name).c_str());
    if (v == nullptr) return std::nullopt;
    return win32::to_utf8(v);
  };
#else
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
#endif
}

std::optional<std::filesystem::path> data_directory(DataDirVariable rule, const EnvLookup& env) {
  constexpr const char* kAppFolder = "Talvenquirrel";
  if (auto v = env("TALVENQUIRREL_DATA_DIR")) {
    // Under WhenSet an empty value still decides and gives an empty path; otherwise it falls
    // through to the variables below.
    if (rule == DataDirVariable::WhenSet || !v->empty()) return path_from_utf8(*v);
  }
  if (auto v = env("LOCALAPPDATA"); v && !v->empty()) {
    return path_from_utf8(*v) / kAppFolder;
  }
  if (auto v = env("XDG_DATA_HOME"); v && !v->empty()) {
    return path_from_utf8(*v) / kAppFolder;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return path_from_utf8(*home) / ".local" / "share" / kAppFolder;
  }
  return std::nullopt;
}

}  // namespace platform
