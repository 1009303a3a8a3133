// JSON from outside (the engine's files and replies), read strictly: no byte
// order mark, valid UTF-8, no exceptions, and members given more than once
// at the top level are reported instead of silently keeping the last.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace relay {

struct StrictJson {
  nlohmann::json value;
  std::set<std::string> duplicate_members;  // top-level object members seen twice or more
};

// nullopt when the text is not one JSON value.
std::optional<StrictJson> parse_strict_json(std::string_view text);

bool is_valid_utf8(std::string_view text) noexcept;

// The whole file when it can be read and is at most `max_bytes` long.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes = 1 << 20);

}  // namespace relay
