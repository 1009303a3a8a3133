// Processes for the Windows process tests.
//   process_helper sleep <ms>                 sleeps, then ends with 0
//   process_helper console <report> <code>    on a console: reports whether
//                                             its standard handles are the
//                                             console, its size, each size
//                                             change and every character it
//                                             reads; prints READY; ends with
//                                             <code> on reading "q"
//   process_helper session-end <report>       installs the session-end
//                                             observer, reports "ready", and
//                                             when asked to exit reports the
//                                             flag
//   process_helper tree <depth> <report>      starts a chain of <depth> more
//                                             helpers below itself (each
//                                             sleeping), writes their ids to
//                                             <report>, then sleeps
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/session_end.hpp"

namespace {

std::wstring self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

HANDLE start(const std::wstring& args, DWORD* pid) {
  std::wstring command = L"\"" + self() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  *pid = pi.dwProcessId;
  return pi.hProcess;
}

void append(const std::wstring& report, const std::string& line) {
  if (FILE* f = _wfopen(report.c_str(), L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

std::string size_of(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return "none";
  return std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1) + "x" +
         std::to_string(info.srWindow.Right - info.srWindow.Left + 1);
}

int console(const std::wstring& report, int code) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  const bool in_console = GetConsoleMode(in, &mode) != 0;
  const bool out_console = GetConsoleMode(out, &mode) != 0;
  SetConsoleMode(in, 0);
  std::string size = size_of(out);
  append(report, std::string("stdin=") + (in_console ? "console" : "other") + " stdout=" +
                     (out_console ? "console" : "other") + " size=" + size);
  DWORD written = 0;
  WriteFile(out, "READY\r\n", 7, &written, nullptr);
  static std::wstring watched;
  watched = report;
  CreateThread(
      nullptr, 0,
      [](void* h) -> DWORD {
        std::string last = size_of(h);
        for (;;) {
          Sleep(20);
          std::string now = size_of(h);
          if (now != last) append(watched, "size " + now);
          last = now;
        }
      },
      out, 0, nullptr);
  for (;;) {
    wchar_t buf[64];
    DWORD n = 0;
    if (!ReadConsoleW(in, buf, 64, &n, nullptr)) return 4;
    std::string hex = "in";
    for (DWORD i = 0; i < n; ++i) {
      char b[8];
      std::snprintf(b, sizeof b, " %x", static_cast<unsigned>(buf[i]));
      hex += b;
    }
    append(report, hex);
    for (DWORD i = 0; i < n; ++i) {
      if (buf[i] == L'q') return code;
    }
  }
}

}  // namespace

int session_end(const std::wstring& report) {
  static std::atomic<bool> flag{false};
  auto observer = platform::SessionEndObserver::install(flag, [report] {
    append(report, std::string("exit requested flag=") + (flag.load() ? "true" : "false"));
  });
  if (!observer.ok()) return 3;
  append(report, "ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"session-end") == 0) return session_end(argv[2]);
  if (argc >= 4 && std::wcscmp(argv[1], L"console") == 0) return console(argv[2], std::wcstol(argv[3], nullptr, 10));
  if (argc >= 3 && std::wcscmp(argv[1], L"sleep") == 0) {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc >= 4 && std::wcscmp(argv[1], L"tree") == 0) {
    int depth = std::wcstol(argv[2], nullptr, 10);
    std::wstring report = argv[3];
    std::wstring ids = std::to_wstring(GetCurrentProcessId());
    if (depth > 0) {
      DWORD pid = 0;
      std::wstring below = report + L".below";
      HANDLE child = start(L"tree " + std::to_wstring(depth - 1) + L" \"" + below + L"\"", &pid);
      if (child == nullptr) return 3;
      // Wait for the level below to report, then report it with us.
      for (int i = 0; i < 500; ++i) {
        FILE* f = _wfopen(below.c_str(), L"r");
        if (f != nullptr) {
          wchar_t line[512] = {};
          std::fgetws(line, 512, f);
          std::fclose(f);
          if (line[0] != 0) {
            ids += L" " + std::wstring(line);
            break;
          }
        }
        Sleep(10);
      }
    }
    std::wstring tmp = report + L".tmp";
    FILE* f = _wfopen(tmp.c_str(), L"w");
    std::fputws(ids.c_str(), f);
    std::fclose(f);
    MoveFileExW(tmp.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING);
    Sleep(120000);
    return 0;
  }
  return 2;
}
