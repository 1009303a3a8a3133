// Plays the system's "taskkill" for tests of the normal tree kill: placed as
// taskkill.exe beside the test program, where the system looks first for a
// program named without a folder. It appends what it was given (and whether its input is empty) to the file
// named by FAKE_TASKKILL_REPORT, writes a lot of output (so that it gets to
// the end only if its output is read) and ends with 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* w) {
  std::string out;
  for (; *w != 0; ++w) out.push_back(static_cast<char>(*w < 128 ? *w : '?'));
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string line = "args=";
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + narrow(argv[i]);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char byte = 0;
  DWORD got = 0;
  const bool empty = in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, &byte, 1, &got, nullptr) && got == 0;
  line += "\nstdin=" + std::string(empty ? "empty" : "not empty");
  line += "\nconsole_window=" + std::string(GetConsoleWindow() != nullptr ? "yes" : "no");
  std::string noise(256 * 1024, 'x');
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), noise.data(), static_cast<DWORD>(noise.size()), &written, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), noise.data(), static_cast<DWORD>(noise.size()), &written, nullptr);
  line += "\nfinished=yes\n";
  if (const wchar_t* report = _wgetenv(L"FAKE_TASKKILL_REPORT")) {
    if (FILE* f = _wfopen(report, L"ab")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  return 1;
}
