#include "agent_run.hpp"

#include <thread>

#include "console.hpp"
#include "fatal.hpp"
#include "output.hpp"
#include "relay.hpp"

namespace relay {

using namespace std::chrono_literals;

namespace {

constexpr auto kWaitInterval = 50ms;
constexpr auto kResizeInterval = 150ms;
constexpr auto kDrainLimit = 500ms;
constexpr auto kDeregisterTimeout = 3s;

void deregister(ManagedSession* session) {
  if (session != nullptr) deregister_session(*session, kDeregisterTimeout);
}

// An error with its system code: errno on Linux, a Win32 code or an HRESULT
// on Windows (shown unsigned, as the system writes them).
std::string describe(const platform::Error& e) {
  if (e.code != 0) return e.message + " (os error " + std::to_string(static_cast<unsigned>(e.code)) + ")";
  return e.message;
}

}  // namespace

std::string agent_not_found_text(AgentKind kind) {
  if (kind == AgentKind::Codex) {
    return "Couldn't find codex on your PATH.\nInstall Codex CLI, or open a new terminal if you just installed it.\n";
  }
  return "Couldn't find claude on your PATH.\nInstall Claude Code, or open a new terminal if you just installed it.\n";
}

int agent_not_found(AgentKind kind, ManagedSession* session) {
  write_stderr(agent_not_found_text(kind));
  deregister(session);
  return 1;
}

int start_failed(const std::string& what, const platform::Error& cause, ManagedSession* session, bool console_changed) {
  if (console_changed) restore_console_mode();
  deregister(session);
  write_stderr("talvenquirrel: " + what + ": " + describe(cause) + "\n");
  return 1;
}

int pump_until_agent_ends(AgentPumps pumps, std::shared_ptr<ManagedSession> session) {
  auto [sender, receiver] = make_write_channel();
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto output_done = std::make_shared<OutputEnd>();

  try {
    if (session) start_session_threads(session, running, sender);
    spawn_detached("pty output", [output = std::move(pumps.output), output_done] { output(*output_done); });
    spawn_detached("pty writer", [writer = std::move(pumps.writer), jobs = std::make_shared<JobReceiver>(std::move(receiver))] {
      writer(*jobs);
    });
    spawn_detached("resize", [follow = std::move(pumps.follow_size), running] {
      while (running->load()) {
        std::this_thread::sleep_for(kResizeInterval);
        follow();
      }
    });
    spawn_detached("stdin", [read = std::move(pumps.keystrokes), running, keys = std::make_shared<JobSender>(sender)] {
      read(*running, *keys);
    });
  } catch (...) {
    // A thread that cannot be started is a fatal error of the main thread;
    // the console is put back on the way out.
    running->store(false);
    throw;
  }

  int result = 0;
  bool agent_ended = false;
  for (;;) {
    auto status = pumps.exit_status();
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
  // its terminal: give the output thread a moment to pass them on.
  if (agent_ended) output_done->wait_for(kDrainLimit);

  running->store(false);
  sender.drop();
  deregister(session.get());
  pumps.release();
  restore_console_mode();
  session.reset();
  return result;
}

}  // namespace relay
