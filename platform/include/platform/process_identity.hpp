// A process named by its id together with its creation time, holding an open
// handle to that very process (on Linux a pidfd). The handle keeps naming the
// same process after it has ended, so signals sent through it never reach a
// process that later got the same id.
//
// Creation times are on the process clock of the platform: on Linux clock
// ticks since boot (the start time of /proc/<pid>/stat), comparable with
// `ProcessSystem::creation_clock_now()`.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/result.hpp"

namespace platform {

// Owned handle to one process; closed on destruction. Implementations (the
// real pidfd, the test fakes) derive from it.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  ProcessHandle() = default;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
};

// Move-only record: the open handle, the creation time and the id it was
// opened with.
struct ProcessIdentity {
  std::unique_ptr<ProcessHandle> handle;
  std::uint64_t created = 0;
  std::uint32_t pid = 0;

  bool valid() const noexcept { return handle != nullptr; }
};

// Opens the process with this id on the real system: a handle that can wait
// for it and terminate it, and its creation time. Fails when no process has
// the id (or it has already been reaped).
Result<ProcessIdentity> open_process_identity(std::uint32_t pid);

}  // namespace platform
