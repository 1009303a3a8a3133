// A thread with a stack size of the caller's choice.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace platform {

// Runs `body` on a new thread with the given stack size and waits until it
// ends. The name is shortened to what the system keeps (15 bytes on Linux).
// Fails only when the thread cannot be created.
Status run_thread_with_stack(const std::string& name, std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace platform
