// Runs the agent on a Windows pseudo console; agent_run.cpp pumps between it
// and the relay's own console until the agent ends (see relay.hpp).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent_command.hpp"
#include "agent_run.hpp"
#include "console.hpp"
#include "platform/data_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_console.hpp"
#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"
#include "relay.hpp"

namespace relay {

using namespace std::chrono_literals;

namespace {

constexpr const char* kMachineEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kUserEnvironmentKey = "Environment";
constexpr std::uint32_t kPseudoConsoleFlags = platform::win32::pseudo_console_flags::kInheritCursor |
                                              platform::win32::pseudo_console_flags::kResizeQuirk |
                                              platform::win32::pseudo_console_flags::kWin32InputMode;
// The build stops here if one of the platform constants changes, because the three flags together
// must come to exactly 7.
static_assert(kPseudoConsoleFlags == 7);
constexpr std::size_t kStdinUnits = 1024;  // UTF-16 units: at most 4096 bytes of UTF-8 with a carried surrogate

// The pseudo console, shared by the main thread and the resize thread.
struct SharedConsole {
  // Held around resize() in follow_size and close() in release, so a size change cannot act on the
  // console while it is being closed.
  std::mutex mutex;
  platform::win32::PseudoConsole console;
  explicit SharedConsole(platform::win32::PseudoConsole c) : console(std::move(c)) {}
};

// Writes the agent's bytes to the relay's console: as they are on a UTF-8
// console, else as UTF-16, a character split between two blocks completed by
// the next one.
class ConsoleWriter {
 public:
  // Returns false once the output takes no more, which ends the output thread. GetConsoleMode
  // fails when the output is a file or a pipe; the bytes then go out unchanged, whatever the code
  // page.
  bool write(std::string_view bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleOutputCP() == CP_UTF8 || !GetConsoleMode(out, &mode)) {
      return write_all(kStdoutFd, bytes);
    }
    // The carried bytes must come before the new ones, so the block is appended first and the cut
    // is measured on the joined text.
    carry_.append(bytes);
    const std::size_t whole = complete_prefix(carry_);
    std::wstring text = platform::win32::to_utf16(std::string_view(carry_).substr(0, whole));
    carry_.erase(0, whole);
    std::wstring_view rest = text;
    while (!rest.empty()) {
      DWORD n = 0;
      // The call may take fewer units than it was offered, so the loop goes on from what it
      // reports. Zero units count as a failure, since otherwise the loop would never end.
      if (!WriteConsoleW(out, rest.data(), static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192)), &n, nullptr) ||
          n == 0) {
        return false;
      }
      rest.remove_prefix(n);
    }
    return true;
  }

 private:
  // The length of `s` without a UTF-8 sequence cut short at its end.
  static std::size_t complete_prefix(const std::string& s) {
    // Three bytes back are enough: the longest sequence has four, so a cut one shows at most
    // three. If a block ends in E2 82, the first two bytes of a three-byte character, back reaches
    // 2, need is 3 and both bytes stay behind for the next block.
    std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
      const auto c = static_cast<unsigned char>(s[n - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? n - back : n;
    }
    // Reached for empty text, or when the last bytes looked at are all continuation bytes, as in a
    // finished four-byte character. Everything is passed on then, so malformed input cannot pile
    // up in the carry.
    return n;
  }
  // Holds at most three bytes between calls. They belong to one output stream, so the same writer
  // has to serve it from start to end.
  std::string carry_;
};

// A failed or empty read and a failed write both leave the loop by break, so end.mark() is reached
// on each of these ways out.
void pty_output_thread(HANDLE output, OutputEnd& end) {
  ConsoleWriter writer;
  char buf[kOutputBlock];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(output, buf, sizeof buf, &n, nullptr) || n == 0) break;
    if (!writer.write(std::string_view(buf, n))) break;
  }
  end.mark();
}

// Ends when receive() has no more jobs or the pipe refuses a write. The delay falls between the
// chunks of one job and not before the first, so a keystroke job with its single chunk is written
// without a pause.
void pty_writer_thread(HANDLE input, JobReceiver& jobs) {
  while (auto job = jobs.receive()) {
    for (std::size_t i = 0; i < job->chunks.size(); ++i) {
      if (i > 0 && job->delay.count() > 0) std::this_thread::sleep_for(job->delay);
      std::string_view rest = job->chunks[i];
      while (!rest.empty()) {
        DWORD n = 0;
        if (!WriteFile(input, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) || n == 0) return;
        rest.remove_prefix(n);
      }
      // On a pipe this waits until the other end has read everything, so the pause before the next
      // chunk starts only after this one was taken.
      FlushFileBuffers(input);  // an error here is ignored
    }
  }
}

// The flag is looked at only between reads, and ReadConsoleW blocks until there is input, so
// clearing it does not wake a waiting thread.
void stdin_thread(const std::atomic<bool>& running, JobSender& sender) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  wchar_t buf[kStdinUnits + 1];
  std::size_t carried = 0;  // a high surrogate left from the last read
  while (running.load()) {
    DWORD n = 0;
    // New units land behind the carried one, and the request is shortened by the same amount so
    // that the total stays within kStdinUnits.
    if (!ReadConsoleW(in, buf + carried, static_cast<DWORD>(kStdinUnits - carried), &n, nullptr)) return;
    std::size_t total = carried + n;
    if (total == 0) continue;
    carried = 0;
    std::size_t take = total;
    // A character outside the basic plane can be split by the end of a read. With D83D DE00, a
    // read ending in D83D holds that unit back; the next read puts DE00 behind it and both are
    // converted together.
    if (buf[total - 1] >= 0xD800 && buf[total - 1] <= 0xDBFF) {
      take = total - 1;  // its other half comes with the next read
      carried = 1;
    }
    std::string bytes = platform::win32::to_utf8(std::wstring_view(buf, take));
    // Moved only after the conversion, because buf[0] is still part of the text being converted.
    if (carried) buf[0] = buf[total - 1];
    if (bytes.empty()) continue;
    if (!sender.send(WriteJob{{std::move(bytes)}, 0ms})) return;
  }
}

std::vector<EnvironmentValue> registry_values(platform::win32::RegistryRoot root, const char* key) {
  std::vector<EnvironmentValue> out;
  auto values = platform::win32::read_string_values(root, key);
  if (!values.ok()) return out;  // an unreadable key adds nothing
  for (auto& v : *values) out.push_back({std::move(v.name), std::move(v.value)});
  return out;
}

std::vector<std::string> relay_environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // The block is a run of zero-terminated strings closed by an empty one, so each step skips the
  // text and its terminator.
  for (const wchar_t* e = block; *e != 0; e += wcslen(e) + 1) entries.push_back(platform::win32::to_utf8(e));
  FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace

int run_agent(AgentKind kind, const std::vector<std::string>& agent_args, std::shared_ptr<ManagedSession> session) {
  const platform::EnvLookup env = platform::process_environment();
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  auto found = find_agent(kind, env("PATH"), env("PATHEXT"), cwd);
  if (!found) return agent_not_found(kind, session.get());

  bool mode_changed = false;
  // Takes mode_changed by reference, so start_failed learns whether raw mode was already on when
  // the failure came.
  auto fail = [&](const std::string& what, const platform::Error& cause) {
    return start_failed(what, cause, session.get(), mode_changed);
  };

  auto size = console_size();
  if (!size.ok()) return fail("could not read the console size", size.error());
  // The mode has to be saved before the switch to raw input, since afterwards the console would
  // report the raw one.
  if (auto st = save_console_mode(); !st.ok()) return fail("could not read the console mode", st.error());
  if (auto st = enter_raw_console_mode(); !st.ok()) return fail("could not switch the console to raw input", st.error());
  mode_changed = true;

  auto functions = platform::win32::load_pseudo_console_functions();
  if (!functions) {
    throw std::runtime_error("this system does not support conpty.  Windows 10 October 2018 or newer is required");
  }
  auto opened = platform::win32::PseudoConsole::open(*functions, size.value(), kPseudoConsoleFlags);
  if (!opened.ok()) return fail("could not open a pseudo console", opened.error());

  // The agent's command and environment.
  AgentCommand command = agent_command(*found, agent_args);
  std::vector<std::string> environment = merge_agent_environment(
      relay_environment(), registry_values(platform::win32::RegistryRoot::LocalMachine, kMachineEnvironmentKey),
      registry_values(platform::win32::RegistryRoot::CurrentUser, kUserEnvironmentKey),
      session ? std::optional<std::string>(session->session_token) : std::nullopt);
  platform::win32::ConsoleProgram program;
  program.command_line = command.command_line;
  program.environment = environment_block(environment);
  if (is_batch_file(*found)) {
    // cmd.exe is looked up in the merged environment that the agent will get, not in the relay's
    // own.
    auto cmd = resolve_program("cmd.exe", environment);
    if (!cmd) return fail("could not start " + platform::path_to_utf8(*found), platform::Error("cmd.exe is not on the agent's PATH"));
    program.application = cmd->native();
  } else {
    program.application = command.program;
  }
  auto process = platform::win32::ConsoleProcess::start(*opened, program);
  if (!process.ok()) return fail("could not start " + platform::path_to_utf8(*found), process.error());

  // Both pipe ends are taken out before the console is moved into SharedConsole below; the lambdas
  // share ownership, which keeps the handles open while a pump still uses them.
  auto output_end = std::make_shared<platform::win32::OwnedHandle>(opened->take_output_reader());
  auto input_end = std::make_shared<platform::win32::OwnedHandle>(opened->take_input_writer());
  if (!output_end->valid()) return fail("could not open the agent's output", platform::Error("no output pipe"));
  if (!input_end->valid()) return fail("could not open the agent's input", platform::Error("no input pipe"));

  auto console = std::make_shared<SharedConsole>(std::move(opened.value()));
  AgentPumps pumps;
  pumps.output = [output_end](OutputEnd& end) { pty_output_thread(output_end->get(), end); };
  pumps.writer = [input_end](JobReceiver& jobs) { pty_writer_thread(input_end->get(), jobs); };
  // Starts from the size the console was opened with, so nothing is resized until the size really
  // changes. When the size cannot be read, last stays and a later call compares again.
  pumps.follow_size = [console, last = size.value()]() mutable {
    auto now = console_size();
    if (!now.ok() || now.value() == last) return;
    {
      std::lock_guard lock(console->mutex);
      (void)console->console.resize(now.value());
    }
    last = now.value();
  };
  pumps.keystrokes = stdin_thread;
  // Gives an error, an empty value while there is no exit code, or the low byte of the code: 256
  // becomes 0 and 0xC0000005 becomes 5.
  pumps.exit_status = [&process]() -> platform::Result<std::optional<int>> {
    auto code = process->exit_code();
    if (!code.ok()) return code.error();
    if (!code.value()) return std::optional<int>();
    return std::optional<int>(static_cast<int>(*code.value() & 0xFF));
  };
  // Closes the console explicitly, because follow_size holds another reference and reset() alone
  // would not destroy it. It may run only once, and exit_status must not be called after it:
  // console is null then and process holds an error.
  pumps.release = [&console, &process] {
    {
      std::lock_guard lock(console->mutex);
      console->console.close();
    }
    console.reset();
    process = platform::Error("released");
  };
  return pump_until_agent_ends(std::move(pumps), std::move(session));
}

}  // namespace relay
