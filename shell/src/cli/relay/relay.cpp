#include "relay.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console.hpp"
#include "fatal.hpp"
#include "platform/pty.hpp"
#include "write_channel.hpp"

extern char** environ;

namespace relay {

using namespace std::chrono_literals;

namespace {

constexpr const char* kSessionTokenVariable = "TALVENQUIRREL_SESSION_TOKEN";
constexpr std::size_t kStdinBlock = 4096;
constexpr std::size_t kOutputBlock = 8192;
constexpr auto kWaitInterval = 50ms;
constexpr auto kResizeInterval = 150ms;
constexpr auto kDrainLimit = 500ms;
constexpr auto kDeregisterTimeout = 3s;

std::mutex& stdout_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// The pseudo-terminal and the agent's process, shared by the main thread
// (exit checks) and the resize thread.
struct SharedPty {
  std::mutex mutex;
  platform::PtyChild child;
  explicit SharedPty(platform::PtyChild c) : child(std::move(c)) {}
};

// Raised by the output thread when the agent's output has ended.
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
  if (e.code != 0) return e.message + " (os error " + std::to_string(e.code) + ")";
  return e.message;
}

void pty_output_thread(const platform::PtyFd& pty, OutputEnd& end) {
  char buf[kOutputBlock];
  for (;;) {
    ssize_t n = ::read(pty.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output, or EIO once the agent's side is closed
    std::lock_guard lock(stdout_mutex());
    if (!write_all(STDOUT_FILENO, std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  end.mark();
}

void pty_writer_thread(const platform::PtyFd& pty, JobReceiver& jobs) {
  while (auto job = jobs.receive()) {
    for (std::size_t i = 0; i < job->chunks.size(); ++i) {
      if (i > 0 && job->delay.count() > 0) std::this_thread::sleep_for(job->delay);
      if (!write_all(pty.get(), job->chunks[i])) return;
    }
  }
}

void resize_thread(SharedPty& pty, const std::atomic<bool>& running, platform::TerminalSize last) {
  for (;;) {
    if (!running.load()) return;
    std::this_thread::sleep_for(kResizeInterval);
    auto size = console_size();
    if (!size.ok() || size.value() == last) continue;
    {
      std::lock_guard lock(pty.mutex);
      (void)pty.child.resize(size.value());
    }
    last = size.value();
  }
}

void stdin_thread(const std::atomic<bool>& running, JobSender& sender) {
  char buf[kStdinBlock];
  while (running.load()) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!sender.send(WriteJob{{std::string(buf, static_cast<std::size_t>(n))}, 0ms})) return;
  }
}

}  // namespace

std::optional<std::filesystem::path> find_agent(AgentKind kind, const std::optional<std::string>& path_env,
                                                const std::filesystem::path& cwd) {
  if (!path_env) return std::nullopt;
  const char* program = traits(kind).program;
  std::string_view rest = *path_env;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::filesystem::path dir = entry.empty() ? cwd : std::filesystem::path(entry);
    std::filesystem::path candidate = dir / program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string agent_not_found_text(AgentKind kind) {
  if (kind == AgentKind::Codex) {
    return "Couldn't find codex on your PATH.\nInstall Codex CLI, or open a new terminal if you just installed it.\n";
  }
  return "Couldn't find claude on your PATH.\nInstall Claude Code, or open a new terminal if you just installed it.\n";
}

std::vector<std::string> agent_environment(char* const* environ_entries, const ManagedSession* session) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kSessionTokenVariable) + "=";
  for (char* const* e = environ_entries; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (session != nullptr && entry.starts_with(prefix)) continue;
    env.emplace_back(entry);
  }
  if (session != nullptr) env.push_back(prefix + session->session_token);
  return env;
}

int run_agent(AgentKind kind, const std::vector<std::string>& agent_args, std::shared_ptr<ManagedSession> session) {
  auto deregister = [&] {
    if (session) deregister_session(*session, kDeregisterTimeout);
  };

  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  const char* path_env = std::getenv("PATH");
  auto found = find_agent(kind, path_env ? std::optional<std::string>(path_env) : std::nullopt, cwd);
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
  if (!size.ok()) return fail("could not read the terminal size", size.error());
  if (auto st = save_console_mode(); !st.ok()) return fail("could not read the terminal settings", st.error());
  if (auto st = enter_raw_console_mode(); !st.ok()) return fail("could not switch the terminal to raw input", st.error());
  mode_changed = true;

  platform::PtySpawnOptions spawn;
  spawn.program = found->string();
  spawn.argv.push_back(spawn.program);
  spawn.argv.insert(spawn.argv.end(), agent_args.begin(), agent_args.end());
  spawn.env = agent_environment(environ, session.get());
  spawn.size = size.value();
  spawn.mode = saved_console_mode();
  auto child = platform::PtyChild::spawn(spawn);
  if (!child.ok()) return fail("could not start " + spawn.program, child.error());

  auto output_end = child->duplicate_master();
  if (!output_end.ok()) return fail("could not open the agent's output", output_end.error());
  auto input_end = child->duplicate_master();
  if (!input_end.ok()) return fail("could not open the agent's input", input_end.error());

  auto [sender, receiver] = make_write_channel();
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto pty = std::make_shared<SharedPty>(std::move(child.value()));
  auto output_done = std::make_shared<OutputEnd>();

  try {
    if (session) start_session_threads(session, running, sender);
    spawn_detached("pty output", [fd = std::make_shared<platform::PtyFd>(std::move(output_end.value())), output_done] {
      pty_output_thread(*fd, *output_done);
    });
    spawn_detached("pty writer", [fd = std::make_shared<platform::PtyFd>(std::move(input_end.value())),
                                  jobs = std::make_shared<JobReceiver>(std::move(receiver))] {
      pty_writer_thread(*fd, *jobs);
    });
    spawn_detached("resize", [pty, running, last = size.value()] { resize_thread(*pty, *running, last); });
    spawn_detached("stdin", [running, keys = std::make_shared<JobSender>(sender)] { stdin_thread(*running, *keys); });
  } catch (...) {
    // A thread that cannot be started is a fatal error of the main thread;
    // the terminal is put back on the way out.
    running->store(false);
    throw;
  }

  int result = 0;
  bool agent_ended = false;
  for (;;) {
    platform::Result<std::optional<int>> status = std::optional<int>();
    {
      std::lock_guard lock(pty->mutex);
      status = pty->child.try_wait();
    }
    if (!status.ok()) {
      result = 1;
      agent_ended = true;
      break;
    }
    if (status.value()) {
      result = *status.value() & 0xFF;
      agent_ended = true;
      break;
    }
    if (session && session->shutdown_requested.load()) {
      result = 0;
      break;
    }
    std::this_thread::sleep_for(kWaitInterval);
  }
  // The agent's last words (an exit banner, a resume hint) may still be in
  // the pseudo-terminal: give the output thread a moment to pass them on.
  if (agent_ended) output_done->wait_for(kDrainLimit);

  running->store(false);
  sender.drop();
  if (session) deregister_session(*session, kDeregisterTimeout);
  pty.reset();
  restore_console_mode();
  session.reset();
  return result;
}

}  // namespace relay
