// Stopping the engine side program with everything it started.
//
// Normal mode: the system's own tree kill (on Linux the engine's verified
// descendants and its process group, awaited until each has ended), without a
// time limit, outcome ignored.
// Session-end mode (the session is ending or the system shuts down): no
// process is started; the tree is found from one process snapshot, ended
// through process handles from the leaves up, and awaited for at most 500 ms
// in all. If the tree is not confirmed gone, the engine is ended once more and
// "[appshell] sidecar cleanup result=failed mode=session_end" is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/process_tree.hpp"
#include "shell_log.hpp"

namespace shell {

// What stopping the engine needs of the world; tests replace each part.
struct StopEnvironment {
  platform::ProcessSystem* processes = nullptr;
  std::function<bool()> session_ending;  // the mode switch, asked again at each decision
  LineSink log;

  // The real system, the session-end flag and standard error.
  static StopEnvironment real();
};

inline constexpr std::chrono::milliseconds kSessionEndBudget{500};

// Ends the process `pid` and its tree. `created` is the creation time kept
// when the engine was started: a process under `pid` with another creation
// time is not the engine and is never touched. May block: in normal mode as
// long as the system's tree kill runs, in session-end mode about 500 ms at
// most. Reports nothing but the session-end failure line.
void kill_sidecar_tree(std::uint32_t pid, std::uint64_t created, const StopEnvironment& env);

}  // namespace shell
