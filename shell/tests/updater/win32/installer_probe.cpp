// The "package" of the Windows installer tests: it writes where it runs and
// what it was given to %INSTALLER_PROBE_REPORT%, then ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Reports what the package was given, for a test to check. Without the report variable it writes
// nothing and ends with status 2.
int wmain(int argc, wchar_t** argv) {
  const wchar_t* report = _wgetenv(L"INSTALLER_PROBE_REPORT");
  if (report == nullptr) return 2;
  wchar_t self[MAX_PATH], cwd[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring text = std::wstring(L"path=") + self + L"\ncwd=" + cwd + L"\nargs=";
  for (int i = 1; i < argc; ++i) text += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  text += L"\n";
  // The first call has no output buffer and returns the bytes needed. The length is passed
  // explicitly, so no closing NUL is counted.
  std::string utf8(static_cast<std::size_t>(
                       WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  // Written under another name and then renamed, so that a test waiting for the report to exist
  // does not read a half-written one.
  std::wstring tmp = std::wstring(report) + L".tmp";
  if (FILE* f = _wfopen(tmp.c_str(), L"wb")) {
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fclose(f);
  }
  MoveFileExW(tmp.c_str(), report, MOVEFILE_REPLACE_EXISTING);
  return 0;
}
