// conpty.dll for the relay's end-to-end tests: placed beside
// talvenquirrel_cli.exe, where the relay looks for it first, it stands
// between the relay and the system's pseudo console and records what the
// relay asks of it: the flags, and every block the relay writes into the
// console's input, with the time (appended to the file named by
// TQ_CONPTY_RECORD as "flags <n>" and "in <ms> <hex>" lines). The console
// itself is the system's (kernel32's), given the same flags less the
// inherit-cursor one, which Wine 8's console host refuses.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000005
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ResizeFn = HRESULT(WINAPI*)(void*, COORD);
using CloseFn = void(WINAPI*)(void*);

const auto g_start = std::chrono::steady_clock::now();

void* system_function(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

void record(const std::string& line) {
  const wchar_t* path = _wgetenv(L"TQ_CONPTY_RECORD");
  if (path == nullptr) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

struct Relay {
  HANDLE from;  // what the relay writes
  HANDLE to;    // what the console reads
};

DWORD WINAPI copy_input(void* arg) {
  auto* relay = static_cast<Relay*>(arg);
  char buf[8192];
  DWORD n = 0;
  while (ReadFile(relay->from, buf, sizeof buf, &n, nullptr) && n != 0) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (DWORD i = 0; i < n; ++i) {
      hex.push_back(digits[static_cast<unsigned char>(buf[i]) >> 4]);
      hex.push_back(digits[static_cast<unsigned char>(buf[i]) & 15]);
    }
    record("in " + std::to_string(ms) + " " + hex);
    DWORD written = 0;
    if (!WriteFile(relay->to, buf, n, &written, nullptr)) break;
  }
  CloseHandle(relay->from);
  CloseHandle(relay->to);
  delete relay;
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI CreatePseudoConsole(COORD size, HANDLE input, HANDLE output,
                                                                    DWORD flags, void** console) {
  record("flags " + std::to_string(flags));
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return HRESULT_FROM_WIN32(GetLastError());
  HANDLE self = GetCurrentProcess();
  HANDLE from = nullptr;
  if (!DuplicateHandle(self, input, self, &from, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  const HRESULT hr =
      reinterpret_cast<CreateFn>(system_function("CreatePseudoConsole"))(size, read_end, output, flags & ~1u, console);
  CloseHandle(read_end);  // the console keeps its own
  if (FAILED(hr)) {
    CloseHandle(write_end);
    CloseHandle(from);
    return hr;
  }
  CloseHandle(CreateThread(nullptr, 0, copy_input, new Relay{from, write_end}, 0, nullptr));
  return hr;
}

extern "C" __declspec(dllexport) HRESULT WINAPI ResizePseudoConsole(void* console, COORD size) {
  record("resize " + std::to_string(size.Y) + "x" + std::to_string(size.X));
  return reinterpret_cast<ResizeFn>(system_function("ResizePseudoConsole"))(console, size);
}

extern "C" __declspec(dllexport) void WINAPI ClosePseudoConsole(void* console) {
  reinterpret_cast<CloseFn>(system_function("ClosePseudoConsole"))(console);
}
