// What running the agent is on every system once its terminal is open and it
// has started (relay.cpp on a pseudo-terminal, relay_win32.cpp on a pseudo
// console): the threads that pump between that terminal and the relay's own,
// the wait for the agent's end or the engine's shutdown request, and the way
// out in its one order. Also the ways out before that point.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent_kind.hpp"
#include "platform/result.hpp"
#include "session.hpp"
#include "write_channel.hpp"

namespace relay {

// Bytes read from the agent's terminal at a time.
inline constexpr std::size_t kOutputBlock = 8192;

// Raised by the output thread when the agent's output has ended.
class OutputEnd {
 public:
  void mark() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    cv_.notify_all();
  }
  void wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// The system's side of a running agent. Each thread body runs detached, so
// what it uses is captured by value (shared where the main thread uses it
// too).
struct AgentPumps {
  // The agent's output to the relay's standard output until it ends; marks
  // `end` then.
  std::function<void(OutputEnd& end)> output;
  // Each job's chunks into the agent's terminal, in order.
  std::function<void(JobReceiver& jobs)> writer;
  // Passes a changed console size on to the agent's terminal; called every
  // 150 ms while the relay runs.
  std::function<void()> follow_size;
  // The user's keystrokes to `keys` until standard input ends or `running`
  // turns false.
  std::function<void(const std::atomic<bool>& running, JobSender& keys)> keystrokes;
  // The agent's exit status once it has ended, nullopt while it runs; an
  // error counts as an end with status 1.
  std::function<platform::Result<std::optional<int>>()> exit_status;
  // Lets go of the agent's terminal and process; called after the session
  // has been deregistered and before the console mode is put back.
  std::function<void()> release;
};

// Starts the session's threads and the pumps, waits until the agent ends
// (its status, low byte) or the engine asks the session to end (0), gives
// the agent's last output a moment, deregisters the session and puts the
// console back.
int pump_until_agent_ends(AgentPumps pumps, std::shared_ptr<ManagedSession> session);

// The ways out before the pumps: "agent not found" on standard error, or a
// failed start as "talvenquirrel: <what>: <cause>"; the session (if any) is
// deregistered and, once it was changed, the console mode put back. Both
// return the relay's status, 1.
int agent_not_found(AgentKind kind, ManagedSession* session);
int start_failed(const std::string& what, const platform::Error& cause, ManagedSession* session, bool console_changed);

}  // namespace relay
