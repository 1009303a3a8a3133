/*
 * Converts between UTF-16 and UTF-8 and turns system error codes into Error values with readable
 * text. Both conversions go through single code points and accept malformed input without failing.
 * The error helpers build on them: each finds a message with system_message, which converts it to
 * UTF-8, and stores the numeric code beside it.
 */
#include "platform/win32_text.hpp"

#include <windows.h>

namespace platform::win32 {

namespace {

// Puts the top bits in the lead byte and six in each following byte: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Above 0xFFFF the value less 0x10000 is split into two ten-bit halves: 0x1F600 leaves 0xF600 and
// becomes D83D DE00.
void append_utf16(std::wstring& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool is_high(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t u = static_cast<std::uint16_t>(text[i]);
    // The length check comes before the look ahead, so a high surrogate at the end of the text is
    // treated as a lone one.
    if (is_high(u) && i + 1 < text.size() && is_low(static_cast<std::uint16_t>(text[i + 1]))) {
      std::uint32_t low = static_cast<std::uint16_t>(text[++i]);
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, u);  // a lone surrogate keeps its three-byte form
    }
  }
  return out;
}

std::wstring to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // The smallest value that needs this length. It rejects overlong forms such as E0 80 80, which
    // decodes to 0.
    std::uint32_t min = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
      min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (b & 0x3F);
      }
    }
    // Surrogate values are let through: ED A0 80 gives the single unit D800, so a lone surrogate
    // written by to_utf8 survives the way back.
    if (ok && (cp < min || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(L'\xFFFD');
      // Advancing one byte keeps valid text that follows a broken sequence: E2 82 41 gives two
      // replacements and then "A".
      ++i;  // one replacement per byte that starts no character
      continue;
    }
    append_utf16(out, cp);
    i += len;
  }
  return out;
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own allocation, so the
  // address of buffer is passed and LocalFree releases it. A code without a message gives an empty
  // text.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  // System messages normally end in a line break, which would spoil text built around them.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

Error os_error(std::uint32_t code) { return Error(system_message(code), static_cast<int>(code)); }

// Call it right after the failing function, before another system call can replace the thread's
// error code.
Error last_os_error() { return os_error(GetLastError()); }

Error hresult_error(std::int32_t hresult) {
  const auto bits = static_cast<std::uint32_t>(hresult);
  // A Win32 code wrapped in an HRESULT has its message under the plain code.
  const std::uint32_t lookup = (bits & 0xFFFF0000u) == 0x80070000u ? (bits & 0xFFFFu) : bits;
  return Error(system_message(lookup), static_cast<int>(hresult));
}

Error last_hresult_error() { return hresult_error(static_cast<std::int32_t>(HRESULT_FROM_WIN32(GetLastError()))); }

// Wine's ntdll exports this function and that of Windows does not, so finding it is the test.
bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace platform::win32
