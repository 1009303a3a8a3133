/*
 * Holds the session-end flag and combines it with the platform's shutdown report.
 */
#include "session.hpp"

#include "platform/session_end.hpp"

namespace shell {

std::atomic<bool> session_ending{false};

bool session_is_ending() noexcept { return session_ending.load() || platform::system_shutting_down(); }

}  // namespace shell
