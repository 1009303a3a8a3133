// Windows text and error helpers: UTF-16 to UTF-8 and back, and errors with
// the system's message.
//
// Text crosses into the rest of the program as UTF-8. Windows strings are
// UTF-16 that need not be well formed (a lone surrogate is a valid file name
// character there), so they are carried as WTF-8: UTF-8 in which a lone
// surrogate keeps its own three-byte form. Well-formed text is plain UTF-8,
// and every UTF-16 string comes back unchanged from the round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::win32 {

// UTF-16 (well formed or not) as WTF-8.
std::string to_utf8(std::wstring_view text);

// WTF-8 (so also UTF-8) as UTF-16. Bytes that form no character become
// U+FFFD each.
std::wstring to_utf16(std::string_view text);

// The system's message for a Win32 error code, trailing white space removed;
// empty when the system has none.
std::string system_message(std::uint32_t code);

// An error as the console relay reports it: the system's message and the
// Win32 code (shown as "(os error <code>)").
Error os_error(std::uint32_t code);
Error last_os_error();

// An error as the window commands report it: the system's message and the
// HRESULT (HRESULT_FROM_WIN32 for a Win32 code).
Error hresult_error(std::int32_t hresult);
Error last_hresult_error();

// Whether the program runs under Wine (its ntdll exports wine_get_version).
bool running_under_wine();

}  // namespace platform::win32
