// Plays `claude` or `codex` for the relay's end-to-end tests on Windows.
//
// It writes a report of what it was given (its arguments as the system
// splits its command line, the session token, chosen environment variables,
// its folder, whether its standard handles are a console, the console size,
// the program that started it) to %FAKE_AGENT_REPORT%, switches its console
// to raw input and prints READY. Every block of input it reads is appended
// to "%FAKE_AGENT_REPORT%.input" as "<ms since start> <hex>"; the input
// "EXIT<n>;" ends it with status <n> after printing BYE<n>. When its
// console goes away it notes that in "%FAKE_AGENT_REPORT%.ended".
//
// Output goes through the pseudo console, which Wine draws a character at a
// time, so it prints only short words without spaces; the files carry the
// rest.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32_text.hpp"

namespace {

using platform::win32::to_utf8;

std::wstring report_path;

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

void write_file(const std::wstring& path, const std::string& text, bool append) {
  FILE* f = _wfopen(path.c_str(), append ? L"ab" : L"wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void print(const std::string& text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

std::string parent_program() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD parent = 0;
  std::vector<std::pair<DWORD, std::wstring>> all;
  if (Process32FirstW(snap, &e)) {
    do {
      all.emplace_back(e.th32ProcessID, e.szExeFile);
      if (e.th32ProcessID == self) parent = e.th32ParentProcessID;
    } while (Process32NextW(snap, &e));
  }
  CloseHandle(snap);
  for (auto& [pid, exe] : all) {
    if (pid == parent) return to_utf8(exe);
  }
  return "";
}

std::string console_size(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return "none";
  return std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1) + "x" +
         std::to_string(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace

int wmain() {
  const wchar_t* report = _wgetenv(L"FAKE_AGENT_REPORT");
  if (report == nullptr) return 2;
  report_path = report;
  const auto start = std::chrono::steady_clock::now();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

  nlohmann::json r;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(hex(to_utf8(argv[i])));
  LocalFree(argv);
  r["argv_hex"] = args;
  auto env = [](const std::string& name) -> nlohmann::json {
    const wchar_t* v = _wgetenv(platform::win32::to_utf16(name).c_str());
    return v == nullptr ? nlohmann::json(nullptr) : nlohmann::json(to_utf8(v));
  };
  r["token"] = env("TALVENQUIRREL_SESSION_TOKEN");
  nlohmann::json shown = nlohmann::json::object();
  if (const wchar_t* names = _wgetenv(L"FAKE_AGENT_SHOW")) {
    std::string list = to_utf8(names);
    std::size_t at = 0;
    while (at <= list.size()) {
      auto semi = list.find(';', at);
      std::string name = list.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      if (!name.empty()) shown[name] = env(name);
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
  }
  r["env"] = shown;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  r["cwd"] = to_utf8(cwd);
  DWORD mode = 0;
  r["console"] = {GetConsoleMode(in, &mode) != 0, GetConsoleMode(out, &mode) != 0};
  r["size"] = console_size(out);
  r["parent"] = parent_program();
  r["pid"] = GetCurrentProcessId();
  const std::wstring tmp = report_path + L".tmp";
  write_file(tmp, r.dump(), false);
  MoveFileExW(tmp.c_str(), report_path.c_str(), MOVEFILE_REPLACE_EXISTING);

  DWORD saved = 0;
  GetConsoleMode(in, &saved);
  SetConsoleMode(in, (saved & ~0x0207u) | 0x0200u);
  print("READY\r\n");

  std::string input;
  for (;;) {
    wchar_t buf[256];
    DWORD n = 0;
    if (!ReadConsoleW(in, buf, 256, &n, nullptr)) {
      write_file(report_path + L".ended", "console gone\n", true);
      return 4;
    }
    if (n == 0) continue;
    const std::string bytes = to_utf8(std::wstring_view(buf, n));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    write_file(report_path + L".input", std::to_string(ms) + " " + hex(bytes) + "\n", true);
    input += bytes;
    const auto at = input.find("EXIT");
    if (at != std::string::npos) {
      const auto end = input.find(';', at);
      if (end != std::string::npos) {
        const int code = std::atoi(input.substr(at + 4, end - at - 4).c_str());
        print("BYE" + std::to_string(code) + "\r\n");
        return code;
      }
    }
  }
}
