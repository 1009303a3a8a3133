/*
 * Wraps the Win32 console calls and the pseudo console, and starts programs attached to one. A
 * caller first gets a set of function pointers from load_pseudo_console_functions, passes it to
 * PseudoConsole::open, and then passes the open console to ConsoleProcess::start. Input for the
 * program goes into the console's input pipe and its output comes back through the output pipe;
 * PseudoConsole keeps just the near end of each. The function pointers travel inside the
 * PseudoConsole, so resizing and closing use the same implementation that created it.
 */
#include <windows.h>

#include <vector>

#include "platform/win32_console.hpp"
#include "platform/win32_text.hpp"

namespace platform::win32 {

namespace {

using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ResizeFn = HRESULT(WINAPI*)(void*, COORD);
using CloseFn = void(WINAPI*)(void*);

// COORD takes the column count first, the reverse of ConsoleSize: 25 rows by 80 columns becomes
// COORD{80, 25}.
COORD coord_of(ConsoleSize size) { return COORD{static_cast<SHORT>(size.cols), static_cast<SHORT>(size.rows)}; }

// Gives all three functions or none, so a console is never created by one module and closed by
// another. A null module counts as not found, which lets callers pass a failed load straight in.
std::optional<PseudoConsoleFunctions> functions_in(HMODULE module, bool conpty) {
  if (module == nullptr) return std::nullopt;
  PseudoConsoleFunctions f;
  f.create = reinterpret_cast<void*>(GetProcAddress(module, "CreatePseudoConsole"));
  f.resize = reinterpret_cast<void*>(GetProcAddress(module, "ResizePseudoConsole"));
  f.close = reinterpret_cast<void*>(GetProcAddress(module, "ClosePseudoConsole"));
  f.from_conpty_dll = conpty;
  if (f.create == nullptr || f.resize == nullptr || f.close == nullptr) return std::nullopt;
  return f;
}

}  // namespace

Result<ConsoleSize> console_size(void* output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(static_cast<HANDLE>(output), &info)) return last_os_error();
  // The window rectangle's edges are inclusive, hence the + 1: Top 0 and Bottom 29 are 30 rows.
  // srWindow is the visible part, not the whole screen buffer, which may be much taller.
  return ConsoleSize{static_cast<std::uint16_t>(info.srWindow.Bottom - info.srWindow.Top + 1),
                     static_cast<std::uint16_t>(info.srWindow.Right - info.srWindow.Left + 1)};
}

Result<std::uint32_t> console_mode(void* handle) {
  DWORD mode = 0;
  if (!GetConsoleMode(static_cast<HANDLE>(handle), &mode)) return last_os_error();
  return static_cast<std::uint32_t>(mode);
}

Status set_console_mode(void* handle, std::uint32_t mode) {
  if (!SetConsoleMode(static_cast<HANDLE>(handle), mode)) return last_os_error();
  return {};
}

// The system's own functions are a precondition: without them conpty.dll is not even tried. With
// them, a complete conpty.dll wins and the system set is the fallback. The loaded library is not
// released, so the returned pointers stay valid.
std::optional<PseudoConsoleFunctions> load_pseudo_console_functions() {
  auto system = functions_in(GetModuleHandleW(L"kernel32.dll"), false);
  if (!system) return std::nullopt;
  if (auto own = functions_in(LoadLibraryW(L"conpty.dll"), true)) return own;
  return system;
}

Result<PseudoConsole> PseudoConsole::open(const PseudoConsoleFunctions& functions, ConsoleSize size,
                                          std::uint32_t flags) {
  HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
  if (!CreatePipe(&input_read, &input_write, nullptr, 0)) return last_os_error();
  // The first pair is owned before the second pipe is made, so a failure there closes both of its
  // ends. The error code is read before these destructors run and can't be changed by them.
  OwnedHandle in_read(input_read), in_write(input_write);
  if (!CreatePipe(&output_read, &output_write, nullptr, 0)) return last_os_error();
  OwnedHandle out_read(output_read), out_write(output_write);

  // The flag is cleared only for the system's functions under Wine; conpty.dll receives the
  // caller's flags unchanged.
  if (!functions.from_conpty_dll && running_under_wine()) flags &= ~pseudo_console_flags::kInheritCursor;
  void* console = nullptr;
  const HRESULT hr =
      reinterpret_cast<CreateFn>(functions.create)(coord_of(size), in_read.get(), out_write.get(), flags, &console);
  if (FAILED(hr)) return hresult_error(static_cast<std::int32_t>(hr));
  // The console holds its own ends now.
  PseudoConsole pc;
  // in_read and out_write are left behind and close on return. If our copy of out_write stayed
  // open, a reader of output_reader_ would not see the end of the output when the console goes
  // away.
  pc.functions_ = functions;
  pc.console_ = console;
  pc.input_writer_ = std::move(in_write);
  pc.output_reader_ = std::move(out_read);
  return pc;
}

PseudoConsole::PseudoConsole(PseudoConsole&& other) noexcept
    : functions_(other.functions_),
      console_(std::exchange(other.console_, nullptr)),
      input_writer_(std::move(other.input_writer_)),
      output_reader_(std::move(other.output_reader_)) {}

PseudoConsole& PseudoConsole::operator=(PseudoConsole&& other) noexcept {
  if (this != &other) {
    // Must come before functions_ is replaced: the old console has to be closed by the functions
    // that created it.
    close();
    functions_ = other.functions_;
    console_ = std::exchange(other.console_, nullptr);
    input_writer_ = std::move(other.input_writer_);
    output_reader_ = std::move(other.output_reader_);
  }
  return *this;
}

Status PseudoConsole::resize(ConsoleSize size) {
  // Also the result after a move, since moving from a console leaves its console_ null.
  if (console_ == nullptr) return Error("the pseudo console is closed");
  const HRESULT hr = reinterpret_cast<ResizeFn>(functions_.resize)(console_, coord_of(size));
  if (FAILED(hr)) return hresult_error(static_cast<std::int32_t>(hr));
  return {};
}

void PseudoConsole::close() noexcept {
  // console_ is set to null as the handle is passed on, so a second close does nothing. The two
  // pipe ends are not touched here.
  if (console_ != nullptr) reinterpret_cast<CloseFn>(functions_.close)(std::exchange(console_, nullptr));
}

Result<ConsoleProcess> ConsoleProcess::start(const PseudoConsole& console, const ConsoleProgram& program) {
  SIZE_T size = 0;
  // Called with no list just to learn the size: it fails as expected and writes the bytes needed
  // for one attribute into size.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_os_error();
  // Declared after storage and therefore destroyed before it, so the list is torn down while its
  // memory still exists. It is made only once the list is initialized.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  // This attribute takes the console handle itself as the value, not a pointer to it.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console.handle(),
                                 sizeof(void*), nullptr, nullptr)) {
    return last_os_error();
  }

  STARTUPINFOEXW startup{};
  // Must be the size of the extended structure, to match EXTENDED_STARTUPINFO_PRESENT below;
  // otherwise the attribute list, and with it the console, would not be accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  if (running_under_wine()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  } else {
    // Explicit invalid handles keep the child from picking up this process's own standard handles
    // when those are redirected to a file or pipe; it then uses the pseudo console.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
  }

  std::wstring command_line = program.command_line;  // CreateProcessW may write to it
  // A block of null-terminated UTF-16 strings closed by one more null. The wstring supplies only
  // its own final null, so the nulls between entries must be in the text.
  std::wstring environment = program.environment;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      program.working_directory ? program.working_directory->c_str() : nullptr,
                      &startup.StartupInfo, &info)) {
    return last_os_error();
  }
  // Only the process handle is needed later, by exit_code; the thread handle would otherwise leak.
  CloseHandle(info.hThread);
  ConsoleProcess process;
  process.process_.reset(info.hProcess);
  process.pid_ = info.dwProcessId;
  return process;
}

// Has three outcomes: an error if the query fails, an empty optional while the code reads
// STILL_ACTIVE, and otherwise the code.
Result<std::optional<std::uint32_t>> ConsoleProcess::exit_code() const {
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.get(), &code)) return last_os_error();
  if (code == STILL_ACTIVE) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(code);
}

}  // namespace platform::win32
