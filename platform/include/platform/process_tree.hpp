// The operating system's process services that stopping a process tree needs,
// behind one interface so that tests can drive every failure with a fake
// (platform/testing/fake_processes.hpp).
//
// All calls are thread-safe: each works only on the handles it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/process_identity.hpp"
#include "platform/result.hpp"

namespace platform {

// One entry of a process snapshot.
struct ProcessPair {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
};

class ProcessSystem {
 public:
  virtual ~ProcessSystem() = default;

  // Opens a process by id (see open_process_identity).
  virtual Result<ProcessIdentity> open(std::uint32_t pid) = 0;

  // Now, on the clock of `ProcessIdentity::created`.
  virtual std::uint64_t creation_clock_now() = 0;

  // Every process of the system as (id, parent id), in the system's order.
  // A process that vanishes while the snapshot is taken is left out; only a
  // snapshot that cannot be taken at all is an error.
  virtual Result<std::vector<ProcessPair>> snapshot() = 0;

  // The platform's own check, after opening `child`, that it is still a child
  // of `parent` (on Linux its live parent id, read while its handle proves the
  // id still names it). Platforms whose snapshot parent ids may be stale
  // answer true and rely on the creation times alone.
  virtual bool confirm_child(const ProcessIdentity& child, const ProcessIdentity& parent) = 0;

  // Waits up to `timeout` for the process to end. True when it has ended.
  // A zero timeout only looks.
  virtual bool wait(const ProcessIdentity& process, std::chrono::milliseconds timeout) = 0;

  // Forcibly ends the process (no chance to clean up). False when the request
  // could not be made; the process may then have ended already.
  virtual bool terminate(const ProcessIdentity& process) = 0;

  // Forcibly ends the process with this id and everything it started, without
  // a time limit and without reporting anything. `expected_created` is the
  // creation time retained when the process was started: a process under the
  // id with another creation time is not that process and is not touched.
  // On Linux: the verified descendants and the root's process group, while the
  // root still holds its id; returns once every process a signal reached has
  // ended (ended but not yet reaped counts as ended).
  virtual void kill_tree_external(std::uint32_t pid, std::uint64_t expected_created) = 0;

  // A monotonic clock for time budgets.
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
};

// The real system.
ProcessSystem& system_processes();

// Collects the tree below `root` from one snapshot, breadth first: the root
// first, then the processes in the order found. A process id is considered
// once (the first parent it appears under). A process that cannot be opened
// is skipped, and so is every process below it. Process-id reuse guard: a
// process created before its parent or after `snapshot_time`, or that the
// platform does not confirm as the parent's child, is not taken.
std::vector<ProcessIdentity> collect_process_tree(ProcessSystem& system, ProcessIdentity root,
                                                  std::uint64_t snapshot_time,
                                                  const std::vector<ProcessPair>& pairs);

}  // namespace platform
