#include "engine_stop.hpp"

#include <utility>
#include <vector>

#include "session.hpp"

namespace shell {
namespace {

using platform::ProcessIdentity;
using platform::ProcessSystem;

// Opens the engine by id, refusing a process that only shares its id.
platform::Result<ProcessIdentity> open_engine(ProcessSystem& sys, std::uint32_t pid, std::uint64_t created) {
  auto opened = sys.open(pid);
  if (opened && opened->created != created) return platform::Error("process id reused", 3);
  return opened;
}

void session_end_fallback(std::uint32_t pid, std::uint64_t created, const StopEnvironment& env) {
  if (auto root = open_engine(*env.processes, pid, created)) {
    env.processes->terminate(*root);
  }
  env.log("[appshell] sidecar cleanup result=failed mode=session_end");
}

// True when the whole tree is confirmed gone within the budget.
bool session_end_kill(std::uint32_t pid, std::uint64_t created, const StopEnvironment& env) {
  ProcessSystem& sys = *env.processes;
  const auto start = sys.monotonic_now();

  auto root = open_engine(sys, pid, created);
  if (!root) return false;
  const std::uint64_t snapshot_time = sys.creation_clock_now();
  auto pairs = sys.snapshot();
  if (!pairs) return false;  // the root's handle closes on return

  std::vector<ProcessIdentity> found =
      platform::collect_process_tree(sys, std::move(root).value(), snapshot_time, *pairs);
  bool failed = false;

  // The processes found last go first; the engine goes last.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (sys.wait(*it, std::chrono::milliseconds(0))) continue;  // already ended
    if (!sys.terminate(*it) && !sys.wait(*it, std::chrono::milliseconds(0))) failed = true;
  }

  // One budget for all waits, from the start of the call. Every process is
  // waited on, even after a time-out, with whatever is left.
  for (const ProcessIdentity& p : found) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(sys.monotonic_now() - start);
    const auto left = spent >= kSessionEndBudget ? std::chrono::milliseconds(0) : kSessionEndBudget - spent;
    if (!sys.wait(p, left)) failed = true;
  }
  return !failed;  // every handle closes with `found`
}

}  // namespace

StopEnvironment StopEnvironment::real() {
  return StopEnvironment{&platform::system_processes(), [] { return session_is_ending(); }, stderr_sink()};
}

void kill_sidecar_tree(std::uint32_t pid, std::uint64_t created, const StopEnvironment& env) {
  if (!env.session_ending()) {
    env.processes->kill_tree_external(pid, created);
    return;
  }
  if (!session_end_kill(pid, created, env)) session_end_fallback(pid, created, env);
}

}  // namespace shell
