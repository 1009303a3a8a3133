// Processes on Windows: handles that keep a process's id from being given to
// another process while they are open, creation times from GetProcessTimes
// (FILETIME, 100 ns since 1601), Toolhelp snapshots, TerminateProcess, and
// the system's "taskkill" tool for the normal tree kill.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_tree.hpp"
#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace platform {
namespace {

class ProcessHandleWin final : public ProcessHandle {
 public:
  explicit ProcessHandleWin(HANDLE handle) noexcept : handle_(handle) {}
  HANDLE get() const noexcept { return handle_.get(); }

 private:
  win32::OwnedHandle handle_;
};

HANDLE handle_of(const ProcessIdentity& p) {
  const auto* h = dynamic_cast<const ProcessHandleWin*>(p.handle.get());
  return h != nullptr ? h->get() : nullptr;
}

std::uint64_t filetime_value(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE.
constexpr DWORD kProcessAccess = 0x00101001;
static_assert(kProcessAccess == (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE));

// Runs `command_line` without a console window, its output and errors read
// and dropped, its input empty (the NUL device), and waits for it to end.
void run_quietly(std::wstring command_line) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) return;
  win32::OwnedHandle read_end(read_raw);
  win32::OwnedHandle write_end(write_raw);
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  win32::OwnedHandle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
  if (!nothing.valid()) return;

  // Only these two are handed down, whatever else is inheritable.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return;
  HANDLE inherited[] = {nothing.get(), write_end.get()};
  const bool listed =
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                nullptr) != 0;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = write_end.get();
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                      &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(attributes);
  write_end.reset();  // the child holds the only write end now
  if (!started) return;
  win32::OwnedHandle process(info.hProcess);
  win32::OwnedHandle thread(info.hThread);
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) && n != 0) {
  }
  WaitForSingleObject(process.get(), INFINITE);
}

class WindowsProcesses final : public ProcessSystem {
 public:
  Result<ProcessIdentity> open(std::uint32_t pid) override {
    HANDLE handle = OpenProcess(kProcessAccess, FALSE, pid);
    if (handle == nullptr) return win32::last_os_error();
    auto owned = std::make_unique<ProcessHandleWin>(handle);
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(handle, &creation, &exit, &kernel, &user)) return win32::last_os_error();
    return ProcessIdentity{std::move(owned), filetime_value(creation), pid};
  }

  std::uint64_t creation_clock_now() override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return filetime_value(now);
  }

  Result<std::vector<ProcessPair>> snapshot() override {
    win32::OwnedHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) return win32::last_os_error();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    static_assert(sizeof(PROCESSENTRY32W) == 568);
    std::vector<ProcessPair> pairs;
    if (!Process32FirstW(snap.get(), &entry)) return win32::last_os_error();
    for (;;) {
      pairs.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
      entry.dwSize = sizeof entry;
      if (!Process32NextW(snap.get(), &entry)) {
        const DWORD err = GetLastError();
        if (err == ERROR_NO_MORE_FILES) break;
        return win32::os_error(err);
      }
    }
    return pairs;
  }

  // A snapshot's parent ids are not kept up to date (a parent id may name a
  // process that has since ended and whose id was given again); the creation
  // times decide.
  bool confirm_child(const ProcessIdentity&, const ProcessIdentity&) override { return true; }

  bool wait(const ProcessIdentity& process, std::chrono::milliseconds timeout) override {
    HANDLE handle = handle_of(process);
    if (handle == nullptr) return true;
    const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0;
  }

  bool terminate(const ProcessIdentity& process) override {
    HANDLE handle = handle_of(process);
    return handle != nullptr && TerminateProcess(handle, 1) != 0;
  }

  // "taskkill /F /T /PID <pid>". The caller's handle on the engine keeps its
  // id from being given to another process; a process found under the id
  // with another creation time is not the engine and is left alone.
  void kill_tree_external(std::uint32_t pid, std::uint64_t expected_created) override {
    if (auto opened = open(pid); opened && opened->created != expected_created) return;
    run_quietly(L"taskkill /F /T /PID " + std::to_wstring(pid));
  }

  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

ProcessSystem& system_processes() {
  static WindowsProcesses instance;
  return instance;
}

Result<ProcessIdentity> open_process_identity(std::uint32_t pid) { return system_processes().open(pid); }

}  // namespace platform
