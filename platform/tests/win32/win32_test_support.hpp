// Shared by the Windows platform tests: a scratch folder, files, waiting,
// and helper processes (process_helper.exe beside the test program).
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/current_process.hpp"
#include "platform/random.hpp"

namespace win32_test {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::uint8_t bytes[8];
    (void)platform::secure_random(bytes);
    std::string name = "tq-test-";
    for (auto b : bytes) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path beside_test(const wchar_t* name) {
  return platform::current_executable().value().parent_path() / name;
}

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

// Whether the process with this id is running (an open handle proves it is
// the same process as long as the caller keeps one).
inline bool running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

inline HANDLE open_for_wait(DWORD pid) { return OpenProcess(SYNCHRONIZE, FALSE, pid); }

}  // namespace win32_test
