// Starting programs without a shell: argv as given, a clean signal state,
// only the descriptors the child needs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace appshell::plugins::detail {

struct SpawnSpec {
  std::string program;       // a path, or a name looked up on PATH when `search_path`
  bool search_path = false;
  std::vector<std::string> argv;  // argv[0] included
  std::optional<std::string> cwd;
  // Descriptors that become the child's 0, 1 and 2; -1 gives /dev/null.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool new_session = false;        // setsid
  bool new_process_group = false;  // its own group, led by itself
};

// Starts the program. Every other descriptor is closed in the child, its
// signal mask is empty and its signal actions are the defaults.
platform::Result<pid_t> spawn(const SpawnSpec& spec);

}  // namespace appshell::plugins::detail
