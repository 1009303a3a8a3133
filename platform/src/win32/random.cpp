// Random bytes from the system-preferred generator (BCryptGenRandom), with
// the older system function (RtlGenRandom) as the fallback.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/random.hpp"
#include "platform/win32_text.hpp"

namespace platform {

namespace {

using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

// The lookup runs once, on the first call, and its result is kept even if it is null. The library
// stays loaded so the pointer remains valid.
RtlGenRandomFn rtl_gen_random() {
  static RtlGenRandomFn fn = [] {
    HMODULE advapi = LoadLibraryW(L"advapi32.dll");
    return advapi == nullptr ? nullptr
                             : reinterpret_cast<RtlGenRandomFn>(
                                   reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")));
  }();
  return fn;
}

}  // namespace

Status secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The length parameter is 32 bits wide, so large requests are split: 2.5 GiB takes two chunks
    // of 1 GiB and one of 0.5.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      RtlGenRandomFn fallback = rtl_gen_random();
      if (fallback == nullptr || !fallback(out.data() + done, chunk)) {
        // Reports the first generator's status, because the fallback returns only true or false.
        // An empty span succeeds without reaching either.
        return Error("the system's random generator failed", static_cast<int>(status));
      }
    }
    done += chunk;
  }
  return Status::success();
}

}  // namespace platform
