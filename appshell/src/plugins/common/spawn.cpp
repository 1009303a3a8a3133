/*
 * Starts a child process with chosen standard streams, working folder and session, and returns its
 * pid without waiting for it, so reaping the child is left to the caller.
 */
#include "spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files.hpp"

extern char** environ;

namespace appshell::plugins::detail {

platform::Result<pid_t> spawn(const SpawnSpec& spec) {
  if (spec.argv.empty()) return Error("no arguments for " + spec.program);
  int devnull = -1;
  auto need_null = spec.stdin_fd < 0 || spec.stdout_fd < 0 || spec.stderr_fd < 0;
  if (need_null) {
    // Close-on-exec applies to this descriptor only; the copies made by dup2 for the child stay
    // open.
    devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) return sys_error("cannot open /dev/null", errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  const int sources[3] = {spec.stdin_fd < 0 ? devnull : spec.stdin_fd, spec.stdout_fd < 0 ? devnull : spec.stdout_fd,
                          spec.stderr_fd < 0 ? devnull : spec.stderr_fd};
  for (int target = 0; target < 3; ++target) posix_spawn_file_actions_adddup2(&actions, sources[target], target);
  // Has to follow the dup2 actions, which run in the order added: the sources may be numbered 3 or
  // higher and would otherwise be closed before they are copied.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Ignored signals and the signal mask survive an exec, so both are reset. SIGKILL and SIGSTOP
  // are left out because their handling cannot be changed.
  posix_spawnattr_setsigdefault(&attr, &all);
  // A new session already brings its own process group, so it takes precedence.
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  else if (spec.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  // The pointers refer to the strings in spec, which outlive the call.
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = spec.search_path ? ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), environ)
                            : ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (devnull >= 0) ::close(devnull);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return sys_error("cannot start " + spec.program, rc);
  return pid;
}

}  // namespace appshell::plugins::detail
