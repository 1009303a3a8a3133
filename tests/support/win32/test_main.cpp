// The main of every Windows test program. It keeps the console the program
// was started on (see test_console.hpp) and, when TQ_WIN_TEST_LOG names a
// file, sends the test output there: output written to Wine's terminal
// console is drawn one character at a time, far too slowly for test logs.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <io.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_console.hpp"

namespace tq_win_test {

namespace {

ConsoleHandles g_console;

void* duplicate_console_handle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
  HANDLE copy = nullptr;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

}  // namespace

const ConsoleHandles& console_handles() { return g_console; }

}  // namespace tq_win_test

int main(int argc, char** argv) {
  using namespace tq_win_test;
  // Wine starts its desktop process the first time a program needs the
  // desktop, and that process inherits what the program that needed it can
  // hand down (a console host's pipe ends, say), holding them open for as
  // long as the desktop lives. It is asked for here, while nothing is held.
  GetDesktopWindow();
  g_console.input = duplicate_console_handle(STD_INPUT_HANDLE);
  g_console.output = duplicate_console_handle(STD_OUTPUT_HANDLE);
  g_console.error = duplicate_console_handle(STD_ERROR_HANDLE);
  if (const wchar_t* log = _wgetenv(L"TQ_WIN_TEST_LOG"); log != nullptr && *log != L'\0') {
    if (_wfreopen(log, L"a", stdout) != nullptr) _dup2(_fileno(stdout), _fileno(stderr));
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
