/*
 * Reads JSON text and small files under strict rules, giving nullopt instead of throwing on bad
 * input. Text passes a byte order mark check, then the UTF-8 check, then the parser, whose
 * callback notes repeated top-level keys on the way. File reading is separate and has one body per
 * platform; both accept only disk or regular files and give up once the byte limit is passed, so a
 * caller never gets a truncated file.
 */
#include "strict_json.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace relay {

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
      // The range test must wait for the full value: C0 80 decodes to 0 and ED A0 80 to 0xD800,
      // both refused.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::optional<StrictJson> parse_strict_json(std::string_view text) {
  // The parser would skip a leading mark silently, and the mark is itself valid UTF-8, so it has
  // to be caught here.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  StrictJson out;
  std::set<std::string> seen;
  bool top_is_object = false;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 0 && event == nlohmann::json::parse_event_t::object_start) top_is_object = true;
    // Keys directly inside the top object arrive at depth 1, nested ones deeper.
    // {"a":1,"b":{"a":2},"a":3} therefore reports only "a", for its first and third use.
    if (top_is_object && depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second) out.duplicate_members.insert(key);
    }
    return true;
  };
  out.value = nlohmann::json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (out.value.is_discarded()) return std::nullopt;
  return out;
}

#ifdef _WIN32
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A folder does not open this way; a device or pipe is refused below.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string data;
  bool ok = GetFileType(file) == FILE_TYPE_DISK;
  char buf[8192];
  while (ok) {
    DWORD n = 0;
    if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // Counts bytes actually read, so a file that grows meanwhile is still caught; exactly
    // max_bytes passes.
    if (data.size() + n > max_bytes) {
      ok = false;
      break;
    }
    data.append(buf, n);
  }
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return data;
}
#else
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd;
  do {
    // O_NONBLOCK keeps open() from waiting on a pipe without a writer, so the file type check
    // below is reached.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // Only a regular file: a pipe or device in its place must not block us.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  char buf[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
      ok = false;
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return data;
}
#endif

}  // namespace relay
