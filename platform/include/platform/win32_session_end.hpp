// The Windows session-end observer's hook procedure, for tests that call it
// the way the system does (a WH_CALLWNDPROC hook: code, wParam, and a
// CWPSTRUCT behind lParam).
#pragma once

#include <cstdint>

namespace platform::win32 {

std::intptr_t session_end_hook(int code, std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace platform::win32
