// Runs the agent on a Windows pseudo console and pumps between it and the
// relay's own console until the agent ends (see relay.hpp).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent_command.hpp"
#include "console.hpp"
#include "fatal.hpp"
#include "platform/data_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_console.hpp"
#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"
#include "relay.hpp"
#include "write_channel.hpp"

namespace relay {

using namespace std::chrono_literals;
using platform::win32::ConsoleSize;

namespace {

constexpr const char* kMachineEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kUserEnvironmentKey = "Environment";
constexpr std::uint32_t kPseudoConsoleFlags = platform::win32::pseudo_console_flags::kInheritCursor |
                                              platform::win32::pseudo_console_flags::kResizeQuirk |
                                              platform::win32::pseudo_console_flags::kWin32InputMode;
static_assert(kPseudoConsoleFlags == 7);
constexpr std::size_t kStdinUnits = 1024;  // UTF-16 units: at most 4096 bytes of UTF-8 with a carried surrogate
constexpr std::size_t kOutputBlock = 8192;
constexpr auto kWaitInterval = 50ms;
constexpr auto kResizeInterval = 150ms;
constexpr auto kDrainLimit = 500ms;
constexpr auto kDeregisterTimeout = 3s;

std::mutex& stdout_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// The pseudo console, shared by the main thread and the resize thread.
struct SharedConsole {
  std::mutex mutex;
  platform::win32::PseudoConsole console;
  explicit SharedConsole(platform::win32::PseudoConsole c) : console(std::move(c)) {}
};

struct OutputEnd {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  void mark() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    cv.notify_all();
  }
  void wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, limit, [&] { return ended; });
  }
};

std::string describe(const platform::Error& e) {
  if (e.code != 0) return e.message + " (os error " + std::to_string(static_cast<unsigned>(e.code)) + ")";
  return e.message;
}

// Writes the agent's bytes to the relay's console: as they are on a UTF-8
// console, else as UTF-16, a character split between two blocks completed by
// the next one.
class ConsoleWriter {
 public:
  bool write(std::string_view bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleOutputCP() == CP_UTF8 || !GetConsoleMode(out, &mode)) {
      return write_all(kStdoutFd, bytes);
    }
    carry_.append(bytes);
    const std::size_t whole = complete_prefix(carry_);
    std::wstring text = platform::win32::to_utf16(std::string_view(carry_).substr(0, whole));
    carry_.erase(0, whole);
    std::wstring_view rest = text;
    while (!rest.empty()) {
      DWORD n = 0;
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
    std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
      const auto c = static_cast<unsigned char>(s[n - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? n - back : n;
    }
    return n;
  }
  std::string carry_;
};

void pty_output_thread(HANDLE output, OutputEnd& end) {
  ConsoleWriter writer;
  char buf[kOutputBlock];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(output, buf, sizeof buf, &n, nullptr) || n == 0) break;
    std::lock_guard lock(stdout_mutex());
    if (!writer.write(std::string_view(buf, n))) break;
  }
  end.mark();
}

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
      FlushFileBuffers(input);  // an error here is ignored
    }
  }
}

void resize_thread(SharedConsole& console, const std::atomic<bool>& running, ConsoleSize last) {
  for (;;) {
    if (!running.load()) return;
    std::this_thread::sleep_for(kResizeInterval);
    auto size = console_size();
    if (!size.ok() || size.value() == last) continue;
    {
      std::lock_guard lock(console.mutex);
      (void)console.console.resize(size.value());
    }
    last = size.value();
  }
}

void stdin_thread(const std::atomic<bool>& running, JobSender& sender) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  wchar_t buf[kStdinUnits + 1];
  std::size_t carried = 0;  // a high surrogate left from the last read
  while (running.load()) {
    DWORD n = 0;
    if (!ReadConsoleW(in, buf + carried, static_cast<DWORD>(kStdinUnits - carried), &n, nullptr)) return;
    std::size_t total = carried + n;
    if (total == 0) continue;
    carried = 0;
    std::size_t take = total;
    if (buf[total - 1] >= 0xD800 && buf[total - 1] <= 0xDBFF) {
      take = total - 1;  // its other half comes with the next read
      carried = 1;
    }
    std::string bytes = platform::win32::to_utf8(std::wstring_view(buf, take));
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
  for (const wchar_t* e = block; *e != 0; e += wcslen(e) + 1) entries.push_back(platform::win32::to_utf8(e));
  FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace

std::string agent_not_found_text(AgentKind kind) {
  if (kind == AgentKind::Codex) {
    return "Couldn't find codex on your PATH.\nInstall Codex CLI, or open a new terminal if you just installed it.\n";
  }
  return "Couldn't find claude on your PATH.\nInstall Claude Code, or open a new terminal if you just installed it.\n";
}

int run_agent(AgentKind kind, const std::vector<std::string>& agent_args, std::shared_ptr<ManagedSession> session) {
  auto deregister = [&] {
    if (session) deregister_session(*session, kDeregisterTimeout);
  };

  const platform::EnvLookup env = platform::process_environment();
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  auto found = find_agent(kind, env("PATH"), env("PATHEXT"), cwd);
  if (!found) {
    write_stderr(agent_not_found_text(kind));
    deregister();
    return 1;
  }

  bool mode_changed = false;
  auto fail = [&](const std::string& description, const platform::Error& cause) {
    if (mode_changed) restore_console_mode();
    deregister();
    write_stderr("talvenquirrel: " + description + ": " + describe(cause) + "\n");
    return 1;
  };

  auto size = console_size();
  if (!size.ok()) return fail("could not read the console size", size.error());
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
    auto cmd = resolve_program("cmd.exe", environment);
    if (!cmd) return fail("could not start " + platform::path_to_utf8(*found), platform::Error("cmd.exe is not on the agent's PATH"));
    program.application = cmd->native();
  } else {
    program.application = command.program;
  }
  auto process = platform::win32::ConsoleProcess::start(*opened, program);
  if (!process.ok()) return fail("could not start " + platform::path_to_utf8(*found), process.error());

  auto output_end = std::make_shared<platform::win32::OwnedHandle>(opened->take_output_reader());
  auto input_end = std::make_shared<platform::win32::OwnedHandle>(opened->take_input_writer());
  if (!output_end->valid()) return fail("could not open the agent's output", platform::Error("no output pipe"));
  if (!input_end->valid()) return fail("could not open the agent's input", platform::Error("no input pipe"));

  auto [sender, receiver] = make_write_channel();
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto console = std::make_shared<SharedConsole>(std::move(opened.value()));
  auto output_done = std::make_shared<OutputEnd>();

  try {
    if (session) start_session_threads(session, running, sender);
    spawn_detached("pty output", [output_end, output_done] { pty_output_thread(output_end->get(), *output_done); });
    spawn_detached("pty writer", [input_end, jobs = std::make_shared<JobReceiver>(std::move(receiver))] {
      pty_writer_thread(input_end->get(), *jobs);
    });
    spawn_detached("resize", [console, running, last = size.value()] { resize_thread(*console, *running, last); });
    spawn_detached("stdin", [running, keys = std::make_shared<JobSender>(sender)] { stdin_thread(*running, *keys); });
  } catch (...) {
    running->store(false);
    throw;
  }

  int result = 0;
  bool agent_ended = false;
  for (;;) {
    auto status = process->exit_code();
    if (!status.ok()) {
      result = 1;
      agent_ended = true;
      break;
    }
    if (status.value()) {
      result = static_cast<int>(*status.value() & 0xFF);
      agent_ended = true;
      break;
    }
    if (session && session->shutdown_requested.load()) {
      result = 0;
      break;
    }
    std::this_thread::sleep_for(kWaitInterval);
  }
  // The agent's last words may still be in the pseudo console.
  if (agent_ended) output_done->wait_for(kDrainLimit);

  running->store(false);
  sender.drop();
  if (session) deregister_session(*session, kDeregisterTimeout);
  {
    std::lock_guard lock(console->mutex);
    console->console.close();
  }
  console.reset();
  process = platform::Error("released");
  restore_console_mode();
  session.reset();
  return result;
}

}  // namespace relay
