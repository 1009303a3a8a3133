// Strict JSON reading and UTF-8 validation for documents from outside.
#include <string>
#include <unordered_set>
#include <vector>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {

// Turns text into a JSON value or an empty optional, and separately tells whether bytes are
// well-formed UTF-8. While parsing, a callback keeps one set of names for each open object, so a
// repeated name is noticed at whatever depth it occurs. Exceptions are off, so a syntax error and
// a duplicate name reach the caller in the same way.
std::optional<nlohmann::json> parse_json_strict(std::string_view text) {
  // nlohmann skips a UTF-8 byte-order mark on its own; we refuse it.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::nullopt;
  }
  std::vector<std::unordered_set<std::string>> open_objects;
  bool duplicate = false;
  auto on_event = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        open_objects.emplace_back();
        break;
      case E::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case E::key:
        // Names clash only within one object: {"a":{"a":1}} passes, while in {"a":1,"a":2} the
        // second insert fails.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    // True keeps the value; a duplicate is only flagged here and refused after the parse.
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Stops a sequence cut off by the end before the loop reads past the view.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // E0 80 80 decodes to 0 and fails the 0x800 floor; ED A0 80 gives 0xD800, a surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace appshell::updater
