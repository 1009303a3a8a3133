// Starts a verified package on Linux: a fresh private folder, a file created
// exclusively, a detached process with fixed arguments, then the exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "appshell/plugins/updater.hpp"

// Writes the package into a new private folder, starts it as a process of its own and then ends
// the current one. install takes the first usable base folder, writes and closes the file,
// prepares the spawn settings, starts the child and calls the exit hook. A failure between
// creating the folder and starting the child removes file and folder again. Once the child has
// started they stay, because it runs from that path.
extern char** environ;

namespace appshell::updater {
namespace {

constexpr const char* kPackageName = "update-installer";

// Owns one descriptor. Copying is deleted because a second owner would close the same number
// again, perhaps after it had been given to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Returns the result of the close so that install can report a late write error, which the
  // destructor would lose. Setting fd_ to -1 turns any further call, the destructor's included,
  // into a no-op.
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error errno_error(const std::string& what, int err) { return Error(what + ": " + std::strerror(err), err); }

std::vector<std::string> default_bases() {
  std::vector<std::string> bases;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
  };
  // The order is the preference, since private_folder takes the first base that works. HOME counts
  // only when XDG_CACHE_HOME is unset or empty.
  if (auto v = env("XDG_RUNTIME_DIR"); !v.empty()) bases.push_back(v);
  if (auto v = env("XDG_CACHE_HOME"); !v.empty()) {
    bases.push_back(v);
  } else if (auto home = env("HOME"); !home.empty()) {
    bases.push_back(home + "/.cache");
  }
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  bases.push_back(ec ? "/tmp" : tmp.string());
  return bases;
}

// A fresh 0700 folder on a file system that allows running programs.
Result<std::string> private_folder(const std::vector<std::string>& bases) {
  // Holds the latest system error for the caller; bases skipped as relative or noexec leave it
  // unchanged.
  Error last("no folder for the update package");
  for (const auto& base : bases) {
    if (base.empty() || base.front() != '/') continue;
    struct statvfs fs {};
    if (::statvfs(base.c_str(), &fs) != 0) {
      last = errno_error("cannot inspect " + base, errno);
      continue;
    }
    // A noexec mount would take the file but refuse to run it, which would show only at the spawn.
    if ((fs.f_flag & ST_NOEXEC) != 0) continue;
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real path.
    std::string templ = base + "/appshell-update-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      last = errno_error("cannot create a folder in " + base, errno);
      continue;
    }
    return templ;
  }
  return last;
}

// write may take fewer bytes than asked: if it takes 4 of 10, the next call starts at offset 4
// with 6 left. An interrupted call is repeated from the same offset. The fsync brings delayed
// storage errors to light before the file is started.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("cannot write the update package", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return errno_error("cannot flush the update package", errno);
  return Status::success();
}

// _exit skips the stdio flush, exit handlers and static destructors, so the buffers are flushed by
// hand first.
void default_exit(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

// attr must stay declared before ok, whose initialiser sets it up. The destructor destroys attr
// only if that worked, and install tests ok before using it. SpawnActions follows the same
// pattern.
struct SpawnAttr {
  posix_spawnattr_t attr{};
  bool ok = posix_spawnattr_init(&attr) == 0;
  SpawnAttr() = default;
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  ~SpawnAttr() {
    if (ok) posix_spawnattr_destroy(&attr);
  }
};
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  bool ok = posix_spawn_file_actions_init(&actions) == 0;
  SpawnActions() = default;
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

// The caller must have verified the bytes, as nothing here checks them. Success is returned only
// when the exit hook returns; default_exit does not.
Status LinuxInstaller::install(const Release& /*release*/, std::span<const std::uint8_t> verified) {
  auto folder = private_folder(options_.base_dirs.empty() ? default_bases() : options_.base_dirs);
  if (!folder) return folder.error();
  const std::string path = *folder + "/" + kPackageName;
  // The file goes first because rmdir removes only an empty folder.
  auto discard = [&] {
    ::unlink(path.c_str());
    ::rmdir(folder->c_str());
  };

  {
    // O_EXCL refuses a file that already exists, O_NOFOLLOW a symbolic link, and the owner's
    // execute bit in 0700 is needed for the spawn.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd.get() < 0) {
      auto err = errno_error("cannot create the update package", errno);
      discard();
      return err;
    }
    if (auto written = write_all(fd.get(), verified); !written) {
      discard();
      return written.error();
    }
    // Closed before it is started: a file open for writing cannot be run.
    if (fd.close() != 0) {
      auto err = errno_error("cannot close the update package", errno);
      discard();
      return err;
    }
  }

  SpawnAttr attr;
  SpawnActions actions;
  if (!attr.ok || !actions.ok) {
    discard();
    return Error("cannot prepare the installer process");
  }
  // Blocked and ignored signals would carry over into the new program, so it gets an empty mask
  // and default handling. The new session detaches it from this process's terminal.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // These calls return the error number instead of setting errno; rc keeps the first failure and
  // the remaining steps are skipped.
  int rc = posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr.attr, &all);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
  // Closes descriptors from 3 upwards in the child, so it inherits none of the application's files
  // or sockets; output and error stay shared.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
  if (rc != 0) {
    discard();
    return errno_error("cannot prepare the installer process", rc);
  }

  const std::string pid = std::to_string(::getpid());
  std::vector<std::string> args = {path, "--passive", "--wait-pid", pid};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change before posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  rc = posix_spawn(&child, path.c_str(), &actions.actions, &attr.attr, argv.data(), environ);
  if (rc != 0) {
    discard();
    return errno_error("cannot start the update installer", rc);
  }
  // Stored before the hook, because a hook that ends the process never comes back here.
  last_ = Started{path, static_cast<int>(child)};
  (options_.exit ? options_.exit : ExitHook(default_exit))(0);
  return Status::success();
}

}  // namespace appshell::updater
