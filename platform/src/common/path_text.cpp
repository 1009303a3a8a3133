/*
 * Converts paths to and from UTF-8 text. Windows paths are UTF-16 and need converting; elsewhere
 * the bytes pass through unchanged and unchecked.
 */
#include "platform/path_text.hpp"

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

namespace platform {

#ifdef _WIN32
std::string path_to_utf8(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(win32::to_utf16(text)); }
#else
std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }
#endif

}  // namespace platform
