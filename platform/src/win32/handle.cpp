/*
 * Closes an owned handle when it is replaced, treating null and INVALID_HANDLE_VALUE as nothing to
 * close.
 */
#include <windows.h>

#include "platform/win32_handle.hpp"

namespace platform::win32 {

bool OwnedHandle::valid() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

void OwnedHandle::reset(void* handle) noexcept {
  if (valid()) CloseHandle(h_);
  h_ = handle;
}

}  // namespace platform::win32
