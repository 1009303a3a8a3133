// The Windows console: a console's size and input mode, the pseudo console
// (a console whose screen is read from a pipe and whose input is written to
// one), and a program started attached to a pseudo console.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/win32_handle.hpp"

namespace platform::win32 {

struct ConsoleSize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  friend bool operator==(const ConsoleSize&, const ConsoleSize&) = default;
};

// The visible window of the console screen behind `output` (a console output
// handle). Fails for a handle that is no console.
Result<ConsoleSize> console_size(void* output);

// GetConsoleMode / SetConsoleMode.
Result<std::uint32_t> console_mode(void* handle);
Status set_console_mode(void* handle, std::uint32_t mode);

// Flags of a pseudo console.
namespace pseudo_console_flags {
inline constexpr std::uint32_t kInheritCursor = 0x1;
inline constexpr std::uint32_t kResizeQuirk = 0x2;
inline constexpr std::uint32_t kWin32InputMode = 0x4;
}  // namespace pseudo_console_flags

// The system's three pseudo-console functions (CreatePseudoConsole,
// ResizePseudoConsole, ClosePseudoConsole), as found in a library.
struct PseudoConsoleFunctions {
  void* create = nullptr;
  void* resize = nullptr;
  void* close = nullptr;
  bool from_conpty_dll = false;  // taken from "conpty.dll" rather than "kernel32.dll"
};

// The functions of "kernel32.dll", or, when a library named "conpty.dll" can
// be loaded (the usual search order, the program's own folder first), that
// library's. Nullopt when kernel32.dll has none of them (Windows before
// 10 1809).
std::optional<PseudoConsoleFunctions> load_pseudo_console_functions();

// A pseudo console with its input and output on two anonymous pipes. Closing
// it ends the console; programs attached to it lose their console.
class PseudoConsole {
 public:
  // Under Wine 8 the console host refuses the inherit-cursor option and ends
  // at once, so that flag is not passed on to the system's own functions
  // there.
  static Result<PseudoConsole> open(const PseudoConsoleFunctions& functions, ConsoleSize size, std::uint32_t flags);

  PseudoConsole(PseudoConsole&& other) noexcept;
  PseudoConsole& operator=(PseudoConsole&& other) noexcept;
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;
  ~PseudoConsole() { close(); }

  void* handle() const noexcept { return console_; }
  Status resize(ConsoleSize size);
  void close() noexcept;

  // Our ends of the pipes: where the console's input is written and its
  // screen read. Each can be taken once.
  OwnedHandle take_input_writer() { return std::move(input_writer_); }
  OwnedHandle take_output_reader() { return std::move(output_reader_); }

 private:
  PseudoConsole() = default;
  PseudoConsoleFunctions functions_{};
  void* console_ = nullptr;
  OwnedHandle input_writer_;
  OwnedHandle output_reader_;
};

// A program started attached to a pseudo console.
struct ConsoleProgram {
  std::wstring application;   // the program file, a full path
  std::wstring command_line;  // quoted program and arguments
  std::wstring environment;   // "NAME=value" entries, each ended by a null, the block ended by another
  std::optional<std::wstring> working_directory;  // nullopt: the caller's
};

class ConsoleProcess {
 public:
  // Starts the program with the pseudo console as its console and none of
  // the caller's handles: its standard handles are explicitly invalid, so it
  // takes the console's. (Under Wine 8 a program given invalid standard
  // handles keeps them invalid; there it is started with the caller's own
  // console handles, which Wine gives the new console's place.)
  static Result<ConsoleProcess> start(const PseudoConsole& console, const ConsoleProgram& program);

  std::uint32_t pid() const noexcept { return pid_; }
  void* handle() const noexcept { return process_.get(); }

  // Nullopt while the program runs (the system reports its exit code as
  // still active, 259), else its exit code.
  Result<std::optional<std::uint32_t>> exit_code() const;

 private:
  ConsoleProcess() = default;
  OwnedHandle process_;
  std::uint32_t pid_ = 0;
};

}  // namespace platform::win32
