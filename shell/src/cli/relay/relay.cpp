/*
 * Finds the agent's program, starts it on a pseudo-terminal and connects that to the user's
 * terminal on POSIX systems. run_agent does the set-up in a fixed order, then packs the work into
 * the callbacks of AgentPumps and leaves the running to pump_until_agent_ends. Keystrokes become
 * write jobs that one writer sends to the agent, while output is copied straight to standard
 * output. The child object is shared under a mutex; reading and writing use duplicated descriptors
 * and need no lock.
 */
#include "relay.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "agent_run.hpp"
#include "console.hpp"
#include "platform/pty.hpp"
#include "write_channel.hpp"

extern char** environ;

namespace relay {

using namespace std::chrono_literals;

namespace {

constexpr const char* kSessionTokenVariable = "TALVENQUIRREL_SESSION_TOKEN";
constexpr std::size_t kStdinBlock = 4096;

// The pseudo-terminal and the agent's process, shared by the main thread
// (exit checks) and the resize thread.
struct SharedPty {
  std::mutex mutex;
  platform::PtyChild child;
  explicit SharedPty(platform::PtyChild c) : child(std::move(c)) {}
};

// `end` is marked however the loop stops, also when standard output can no longer be written, so a
// waiter is not left hanging.
void pty_output_thread(const platform::PtyFd& pty, OutputEnd& end) {
  char buf[kOutputBlock];
  for (;;) {
    ssize_t n = ::read(pty.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output, or EIO once the agent's side is closed
    if (!write_all(STDOUT_FILENO, std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  end.mark();
}

void pty_writer_thread(const platform::PtyFd& pty, JobReceiver& jobs) {
  while (auto job = jobs.receive()) {
    for (std::size_t i = 0; i < job->chunks.size(); ++i) {
      // The delay falls between chunks, not before the first: three chunks with a delay of 50 ms
      // take two pauses, 100 ms in all. Jobs behind this one wait meanwhile, so their bytes cannot
      // land between its chunks.
      if (i > 0 && job->delay.count() > 0) std::this_thread::sleep_for(job->delay);
      if (!write_all(pty.get(), job->chunks[i])) return;
    }
  }
}

// `running` is checked between reads, so a thread blocked in read notices the change after its
// next input. Each block read becomes a job of one chunk without delay.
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
    // An empty PATH entry means the current directory, by POSIX convention: "/a::/b" searches /a,
    // then `cwd`, then /b.
    std::filesystem::path dir = entry.empty() ? cwd : std::filesystem::path(entry);
    std::filesystem::path candidate = dir / program;
    struct stat st {};
    // The check for a regular file is needed because a directory can pass the X_OK test as well.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// With a session, an inherited token is dropped and the new one appended, so the agent sees
// exactly one. Without a session the environment is copied unchanged. The prefix includes "=", so
// a variable whose name merely begins the same way is kept.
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
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  const char* path_env = std::getenv("PATH");
  auto found = find_agent(kind, path_env ? std::optional<std::string>(path_env) : std::nullopt, cwd);
  if (!found) return agent_not_found(kind, session.get());

  bool mode_changed = false;
  // `mode_changed` is captured by reference, so start_failed gets its value at the moment of
  // failure: false up to the switch to raw input, true after it.
  auto fail = [&](const std::string& what, const platform::Error& cause) {
    return start_failed(what, cause, session.get(), mode_changed);
  };

  auto size = console_size();
  if (!size.ok()) return fail("could not read the terminal size", size.error());
  // Saving must come before the switch to raw input; it records the settings to return to.
  if (auto st = save_console_mode(); !st.ok()) return fail("could not read the terminal settings", st.error());
  if (auto st = enter_raw_console_mode(); !st.ok()) return fail("could not switch the terminal to raw input", st.error());
  mode_changed = true;

  platform::PtySpawnOptions spawn;
  spawn.program = found->string();
  // By convention the first argument is the program itself; the user's arguments follow unchanged.
  spawn.argv.push_back(spawn.program);
  spawn.argv.insert(spawn.argv.end(), agent_args.begin(), agent_args.end());
  spawn.env = agent_environment(environ, session.get());
  spawn.size = size.value();
  // Passes the settings saved before the switch, not the raw ones now active on the user's
  // terminal.
  spawn.mode = saved_console_mode();
  auto child = platform::PtyChild::spawn(spawn);
  if (!child.ok()) return fail("could not start " + spawn.program, child.error());

  // Both duplicates are made before `child` is moved into SharedPty, after which `child` must not
  // be used.
  auto output_end = child->duplicate_master();
  if (!output_end.ok()) return fail("could not open the agent's output", output_end.error());
  auto input_end = child->duplicate_master();
  if (!input_end.ok()) return fail("could not open the agent's input", input_end.error());

  auto pty = std::make_shared<SharedPty>(std::move(child.value()));
  AgentPumps pumps;
  pumps.output = [fd = std::make_shared<platform::PtyFd>(std::move(output_end.value()))](OutputEnd& end) {
    pty_output_thread(*fd, end);
  };
  pumps.writer = [fd = std::make_shared<platform::PtyFd>(std::move(input_end.value()))](JobReceiver& jobs) {
    pty_writer_thread(*fd, jobs);
  };
  // Holds its own reference to the SharedPty, so the object stays alive for this callback even
  // after `release`. `last` starts at the size given to the spawn, so resize is called on a real
  // change only.
  pumps.follow_size = [pty, last = size.value()]() mutable {
    auto now = console_size();
    if (!now.ok() || now.value() == last) return;
    {
      std::lock_guard lock(pty->mutex);
      (void)pty->child.resize(now.value());
    }
    last = now.value();
  };
  pumps.keystrokes = stdin_thread;
  // This callback and `release` refer to the local `pty` itself, which stays valid while
  // pump_until_agent_ends runs. `release` empties that pointer, so exit_status must not be called
  // after it.
  pumps.exit_status = [&pty] {
    std::lock_guard lock(pty->mutex);
    return pty->child.try_wait();
  };
  pumps.release = [&pty] { pty.reset(); };
  return pump_until_agent_ends(std::move(pumps), std::move(session));
}

}  // namespace relay
