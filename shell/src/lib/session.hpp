// The session-end flag: raised once the user's session or the system is
// ending, never lowered. From then on every engine stop works without
// starting processes or waiting on locks, and the exit ends the process at
// once.
#pragma once

#include <atomic>

namespace shell {

// Written by the session-end observer (also from its signal handler), read by
// the engine stop on any thread. Lock-free.
extern std::atomic<bool> session_ending;

// The session is ending, or the system reports that it is shutting down.
bool session_is_ending() noexcept;

}  // namespace shell
