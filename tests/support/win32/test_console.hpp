// The console a Windows test program was started on, for tests that start
// programs on a console of their own (a pseudo console): under Wine, a
// program attached to a pseudo console reaches it through console handles
// that its starter passes on, so the test keeps the ones it was started with
// before its own output goes to a file.
#pragma once

namespace tq_win_test {

struct ConsoleHandles {
  void* input = nullptr;
  void* output = nullptr;
  void* error = nullptr;
  bool valid() const { return input != nullptr && output != nullptr && error != nullptr; }
};

// Inheritable duplicates of the standard handles the program started with,
// when they were console handles; empty otherwise.
const ConsoleHandles& console_handles();

}  // namespace tq_win_test
