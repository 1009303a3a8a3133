// Shared by the Windows platform and shell tests: helper processes
// (process_helper.exe beside the test program) and window regions, with the
// Windows tests' common support.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace win32_test {

using namespace std::chrono_literals;

using tq_win_test::beside_test;
using tq_win_test::eventually;
using tq_win_test::read_text;
using tq_win_test::ScratchDir;

// A helper process; ended (if still running) and closed on destruction.
class Helper {
 public:
  explicit Helper(const std::wstring& args) {
    std::wstring command = L"\"" + beside_test(L"process_helper.exe").native() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start the helper: " << GetLastError();
      return;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  ~Helper() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 9);
      CloseHandle(process_);
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  bool ended(DWORD wait_ms = 0) const { return WaitForSingleObject(process_, wait_ms) == WAIT_OBJECT_0; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// A chain of helpers: the root, its child, the child's child... The ids are
// read from the report the chain writes once every level runs.
struct HelperTree {
  std::unique_ptr<Helper> root;
  std::vector<DWORD> ids;  // root first

  HelperTree(const std::filesystem::path& report, int depth) {
    root = std::make_unique<Helper>(L"tree " + std::to_wstring(depth) + L" \"" + report.native() + L"\"");
    std::string text;
    EXPECT_TRUE(eventually([&] {
      text = read_text(report);
      return !text.empty();
    }));
    std::istringstream in(text);
    for (DWORD id; in >> id;) ids.push_back(id);
  }
};

// What the stand-in taskkill.exe (beside the test program) is given, for
// one test: FAKE_TASKKILL_REPORT names a file in a scratch folder while this
// lives.
class TaskkillReport {
 public:
  TaskkillReport() : file_(dir_.path() / "taskkill.txt") {
    EXPECT_TRUE(SetEnvironmentVariableW(L"FAKE_TASKKILL_REPORT", file_.c_str()));
  }
  ~TaskkillReport() { SetEnvironmentVariableW(L"FAKE_TASKKILL_REPORT", nullptr); }
  TaskkillReport(const TaskkillReport&) = delete;
  TaskkillReport& operator=(const TaskkillReport&) = delete;
  std::string text() const { return read_text(file_); }

 private:
  ScratchDir dir_;
  std::filesystem::path file_;
};

// Whether the process with this id is running (an open handle proves it is
// the same process as long as the caller keeps one).
inline bool running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

inline HANDLE open_for_wait(DWORD pid) { return OpenProcess(SYNCHRONIZE, FALSE, pid); }

// Whether the window's region is exactly `expected` (which this deletes).
inline bool region_is(HWND hwnd, HRGN expected) {
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  const bool has = GetWindowRgn(hwnd, got) != ERROR;
  HRGN diff = CreateRectRgn(0, 0, 0, 0);
  const bool same = has && CombineRgn(diff, got, expected, RGN_XOR) == NULLREGION;
  DeleteObject(diff);
  DeleteObject(got);
  DeleteObject(expected);
  return same;
}

}  // namespace win32_test
