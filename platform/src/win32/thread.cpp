/*
 * Runs a callable on a new Win32 thread with a chosen stack reservation and waits for it, so the
 * caller sees a synchronous call.
 */
#include "platform/thread.hpp"

#include <windows.h>

#include "platform/win32_text.hpp"

namespace platform {
namespace {

struct Start {
  const std::function<void()>* body;
  std::wstring name;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

DWORD WINAPI thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  // Windows 10 1607 and later name threads; older systems go without.
  static auto describe = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe != nullptr) describe(GetCurrentThread(), start->name.c_str());
  (*start->body)();
  return 0;
}

}  // namespace

Status run_thread_with_stack(const std::string& name, std::size_t stack_bytes, const std::function<void()>& body) {
  // The new thread reads this local through a raw pointer; the infinite wait below keeps it and
  // body alive until thread_main returns.
  Start start{&body, win32::to_utf16(name)};
  // Without the flag, stack_bytes would set the committed size instead.
  HANDLE thread = CreateThread(nullptr, stack_bytes, &thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return win32::last_os_error();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace platform
