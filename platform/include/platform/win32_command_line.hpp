// Building a Windows command line from separate arguments.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The system's quoting of one argument: quoted only when empty or holding a
// space, tab, line feed, vertical tab or double quote; inside the quotes,
// backslashes before a double quote or at the end are doubled and a double
// quote gets a backslash.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace platform::win32
