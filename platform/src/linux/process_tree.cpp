// Processes on Linux: pidfd handles, start times and parent ids from /proc,
// SIGKILL through the pidfd, and the process group of a root that still holds
// its id.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_tree.hpp"

namespace platform {
namespace {

Error errno_error(const std::string& what, int err) {
  return Error(what + ": " + std::strerror(err), err);
}

int sys_pidfd_open(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
}

int sys_pidfd_send_signal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0U));
}

class Pidfd final : public ProcessHandle {
 public:
  explicit Pidfd(int fd) noexcept : fd_(fd) {}
  ~Pidfd() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

int fd_of(const ProcessIdentity& p) {
  const auto* h = dynamic_cast<const Pidfd*>(p.handle.get());
  return h != nullptr ? h->fd() : -1;
}

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

struct StatFields {
  std::uint32_t ppid = 0;
  std::uint32_t pgrp = 0;
  std::uint64_t start = 0;
};

// /proc/<pid>/stat: the command name sits in parentheses and may itself hold
// spaces and parentheses, so fields are counted from the last ')'.
std::optional<StatFields> read_stat(std::uint32_t pid) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text->substr(close + 1));
  std::vector<std::string> f{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
  // f[0] is field 3 (state); field N is f[N - 3].
  if (f.size() < 20) return std::nullopt;
  StatFields s;
  char* end = nullptr;
  s.ppid = static_cast<std::uint32_t>(std::strtoul(f[1].c_str(), &end, 10));
  s.pgrp = static_cast<std::uint32_t>(std::strtoul(f[2].c_str(), &end, 10));
  s.start = std::strtoull(f[19].c_str(), &end, 10);
  return s;
}

// The id a pidfd still names: the id while the process is running or waiting
// to be reaped, nullopt once it has been reaped (the id may then be reused).
std::optional<std::uint32_t> pidfd_current_pid(int fd) {
  auto text = read_small_file("/proc/self/fdinfo/" + std::to_string(fd));
  if (!text) return std::nullopt;
  auto at = text->find("\nPid:");
  if (at == std::string::npos) return std::nullopt;
  long long v = std::strtoll(text->c_str() + at + 5, nullptr, 10);
  if (v <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

bool holds_its_id(const ProcessIdentity& p) {
  int fd = fd_of(p);
  if (fd < 0) return false;
  auto current = pidfd_current_pid(fd);
  return current && *current == p.pid;
}

class LinuxProcesses final : public ProcessSystem {
 public:
  Result<ProcessIdentity> open(std::uint32_t pid) override {
    if (pid == 0) return Error("no process has id 0", ESRCH);
    int fd = sys_pidfd_open(pid);
    if (fd < 0) return errno_error("cannot open process " + std::to_string(pid), errno);
    ProcessIdentity id{std::make_unique<Pidfd>(fd), 0, pid};
    auto stat = read_stat(pid);
    // The start time belongs to the pidfd's process only if that process
    // still held the id after it was read.
    if (!stat || !holds_its_id(id)) return Error("process " + std::to_string(pid) + " has gone", ESRCH);
    id.created = stat->start;
    return id;
  }

  std::uint64_t creation_clock_now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    const auto hz = static_cast<std::uint64_t>(ticks > 0 ? ticks : 100);
    return static_cast<std::uint64_t>(ts.tv_sec) * hz +
           static_cast<std::uint64_t>(ts.tv_nsec) * hz / 1'000'000'000ULL;
  }

  Result<std::vector<ProcessPair>> snapshot() override {
    auto stats = scan();
    if (!stats) return stats.error();
    std::vector<ProcessPair> pairs;
    pairs.reserve(stats->size());
    for (const auto& [pid, stat] : *stats) pairs.push_back({pid, stat.ppid});
    return pairs;
  }

  bool confirm_child(const ProcessIdentity& child, const ProcessIdentity& parent) override {
    auto stat = read_stat(child.pid);
    if (!stat || stat->ppid != parent.pid) return false;
    // Both must still hold their ids after the read, so that the parent id
    // read names `parent` and the stat read was `child`'s.
    return holds_its_id(child) && holds_its_id(parent);
  }

  bool wait(const ProcessIdentity& process, std::chrono::milliseconds timeout) override {
    int fd = fd_of(process);
    if (fd < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (rc > 0) return true;
      if (rc == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  bool terminate(const ProcessIdentity& process) override {
    int fd = fd_of(process);
    return fd >= 0 && sys_pidfd_send_signal(fd, SIGKILL) == 0;
  }

  void kill_tree_external(std::uint32_t pid, std::uint64_t expected_created) override {
    auto root = open(pid);
    if (!root || root->created != expected_created) return;
    const std::uint64_t snapshot_time = creation_clock_now();
    auto pairs = snapshot();
    if (!pairs) return;
    auto found = collect_process_tree(*this, std::move(root).value(), snapshot_time, *pairs);
    // What a signal reached, to be awaited below.
    std::vector<const ProcessIdentity*> ending;
    auto end = [&](const ProcessIdentity& p) {
      if (terminate(p) || wait(p, std::chrono::milliseconds(0))) ending.push_back(&p);
    };
    // Descendants first, the root last, each through its own handle.
    for (auto it = found.rbegin(); it + 1 != found.rend(); ++it) end(*it);
    // Members of the root's process group whose parent has already gone are
    // no longer below it; the group still finds them. The group id is the
    // root's own id, which cannot name anything else while the root holds it
    // (running or not yet reaped). They are opened before the group's signal
    // so that their ends can be awaited too.
    const ProcessIdentity& r = found.front();
    std::vector<ProcessIdentity> group;
    if (holds_its_id(r)) {
      auto stat = read_stat(r.pid);
      if (stat && stat->pgrp == r.pid) {
        group = open_group(r.pid, found);
        if (holds_its_id(r)) ::kill(-static_cast<pid_t>(r.pid), SIGKILL);
        for (const ProcessIdentity& member : group) end(member);
      }
    }
    end(r);
    // A signal only starts the end: the processes may still run for a while
    // (a large process takes time to release its memory, a loaded machine to
    // schedule it). Returns once each of them has ended, so that whatever the
    // caller does next (an installer replacing the engine's files) finds none
    // of them running. A process ended but not yet reaped by its parent has
    // released its memory and files, and counts as ended.
    for (const ProcessIdentity* p : ending) wait_until_ended(*p);
  }

  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }

 private:
  // Blocks until the process has ended (its handle turns readable).
  static void wait_until_ended(const ProcessIdentity& process) {
    const int fd = fd_of(process);
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }

  // Every process in /proc with its stat fields.
  static Result<std::vector<std::pair<std::uint32_t, StatFields>>> scan() {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return errno_error("cannot read /proc", errno);
    std::vector<std::pair<std::uint32_t, StatFields>> found;
    while (dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      unsigned long pid = std::strtoul(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid == 0) continue;
      auto stat = read_stat(static_cast<std::uint32_t>(pid));
      if (!stat) continue;  // ended meanwhile
      found.emplace_back(static_cast<std::uint32_t>(pid), *stat);
    }
    ::closedir(dir);
    return found;
  }

  // The processes of group `pgid` that are not in `known`, each opened and
  // seen in the group through its handle.
  std::vector<ProcessIdentity> open_group(std::uint32_t pgid, const std::vector<ProcessIdentity>& known) {
    std::vector<ProcessIdentity> members;
    auto stats = scan();
    if (!stats) return members;
    for (const auto& [pid, seen] : *stats) {
      if (seen.pgrp != pgid) continue;
      if (std::any_of(known.begin(), known.end(), [&](const ProcessIdentity& k) { return k.pid == pid; })) continue;
      auto member = open(pid);
      if (!member) continue;
      auto stat = read_stat(pid);
      if (stat && stat->pgrp == pgid && holds_its_id(*member)) members.push_back(std::move(member).value());
    }
    return members;
  }
};

}  // namespace

ProcessSystem& system_processes() {
  static LinuxProcesses instance;
  return instance;
}

Result<ProcessIdentity> open_process_identity(std::uint32_t pid) { return system_processes().open(pid); }

}  // namespace platform
