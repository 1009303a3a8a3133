// File system paths as UTF-8 text and back. On Linux a path is its bytes; on
// Windows it is UTF-16, carried as WTF-8 (see win32_text.hpp), so that every
// path survives the round trip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace platform
