// A scripted process table for tests of code written against ProcessSystem:
// processes that cannot be opened, ignore termination, end on their own or
// get their id reused; a snapshot that fails; clocks that tests control. Every
// call is recorded in `log` ("open 7", "terminate 7", "wait 7 500",
// "close 7", "external 7"), so tests can assert order and budgets.
//
// A handle names the process it was opened on (id and creation time), like a
// real pidfd: when the id is later given to another process, the old handle
// sees its own process as ended and never reaches the new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_tree.hpp"

namespace platform::testing {

struct FakeProcess {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::uint64_t created = 0;
  bool alive = true;                // false: ended, but still holds its id
  bool openable = true;            // false: open() fails (gone or access denied)
  bool survives_terminate = false; // terminate() succeeds but the process keeps running
  bool terminate_fails = false;    // terminate() reports failure
  bool ends_when_terminate_fails = false;  // ...but the process has ended meanwhile
  bool confirmed_child = true;     // answer of confirm_child for this process
};

class FakeProcessSystem final : public ProcessSystem {
 public:
  // Processes in snapshot order.
  void add(FakeProcess p) {
    std::lock_guard lock(mu_);
    order_.push_back(p.pid);
    procs_[p.pid] = p;
  }
  // Gives the id to another process (the old one has ended and is gone).
  void reuse(std::uint32_t pid, std::uint32_t new_ppid, std::uint64_t new_created) {
    std::lock_guard lock(mu_);
    FakeProcess p = procs_[pid];
    p.ppid = new_ppid;
    p.created = new_created;
    p.alive = true;
    p.survives_terminate = p.terminate_fails = p.ends_when_terminate_fails = false;
    procs_[pid] = p;
  }
  void set(std::uint32_t pid, const std::function<void(FakeProcess&)>& edit) {
    std::lock_guard lock(mu_);
    edit(procs_.at(pid));
  }
  FakeProcess get(std::uint32_t pid) const {
    std::lock_guard lock(mu_);
    return procs_.at(pid);
  }
  bool alive(std::uint32_t pid, std::uint64_t created) const {
    std::lock_guard lock(mu_);
    auto it = procs_.find(pid);
    return it != procs_.end() && it->second.alive && it->second.created == created;
  }

  bool snapshot_fails = false;
  std::uint64_t creation_now = 1000;
  // Runs right after the snapshot is taken (to change the table behind it).
  std::function<void(FakeProcessSystem&)> after_snapshot;
  // Runs after each terminate() call (to end or change other processes).
  std::function<void(FakeProcessSystem&, std::uint32_t pid)> after_terminate;
  // Runs inside kill_tree_external (to block, or to record the caller).
  std::function<void(std::uint32_t pid)> on_external;

  std::vector<std::string> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  int open_handles() const {
    std::lock_guard lock(mu_);
    return open_handles_;
  }
  std::chrono::milliseconds elapsed() const {
    std::lock_guard lock(mu_);
    return elapsed_;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mu_);
    elapsed_ += by;
  }

  Result<ProcessIdentity> open(std::uint32_t pid) override {
    std::lock_guard lock(mu_);
    log_.push_back("open " + std::to_string(pid));
    auto it = procs_.find(pid);
    // An ended process still opens (it keeps its id until it is reaped).
    if (it == procs_.end() || !it->second.openable) {
      return Error("no such process", 3);
    }
    ++open_handles_;
    return ProcessIdentity{std::make_unique<Handle>(this, pid, it->second.created), it->second.created, pid};
  }

  std::uint64_t creation_clock_now() override {
    std::lock_guard lock(mu_);
    return creation_now;
  }

  Result<std::vector<ProcessPair>> snapshot() override {
    std::vector<ProcessPair> pairs;
    {
      std::lock_guard lock(mu_);
      log_.push_back("snapshot");
      if (snapshot_fails) return Error("snapshot failed", 5);
      for (auto pid : order_) {
        const auto& p = procs_.at(pid);
        if (p.alive) pairs.push_back({p.pid, p.ppid});
      }
    }
    if (after_snapshot) after_snapshot(*this);
    return pairs;
  }

  bool confirm_child(const ProcessIdentity& child, const ProcessIdentity&) override {
    std::lock_guard lock(mu_);
    auto it = procs_.find(child.pid);
    return it != procs_.end() && it->second.confirmed_child;
  }

  bool wait(const ProcessIdentity& p, std::chrono::milliseconds timeout) override {
    std::lock_guard lock(mu_);
    log_.push_back("wait " + std::to_string(p.pid) + " " + std::to_string(timeout.count()));
    if (ended_locked(p)) return true;
    elapsed_ += timeout;  // a time-out uses up the whole wait
    return false;
  }

  bool terminate(const ProcessIdentity& p) override {
    bool ok = terminate_locked(p);
    if (after_terminate) after_terminate(*this, p.pid);
    return ok;
  }

  void kill_tree_external(std::uint32_t pid, std::uint64_t) override {
    {
      std::lock_guard lock(mu_);
      log_.push_back("external " + std::to_string(pid));
    }
    if (on_external) on_external(pid);
  }

  std::chrono::steady_clock::time_point monotonic_now() override {
    std::lock_guard lock(mu_);
    return std::chrono::steady_clock::time_point{} + elapsed_;
  }

 private:
  class Handle final : public ProcessHandle {
   public:
    Handle(FakeProcessSystem* sys, std::uint32_t pid, std::uint64_t created)
        : sys_(sys), pid_(pid), created_(created) {}
    ~Handle() override {
      std::lock_guard lock(sys_->mu_);
      sys_->log_.push_back("close " + std::to_string(pid_));
      --sys_->open_handles_;
    }
    std::uint64_t created() const { return created_; }

   private:
    FakeProcessSystem* sys_;
    std::uint32_t pid_;
    std::uint64_t created_;
  };

  bool terminate_locked(const ProcessIdentity& p) {
    std::lock_guard lock(mu_);
    log_.push_back("terminate " + std::to_string(p.pid));
    if (ended_locked(p)) return false;
    auto& proc = procs_.at(p.pid);
    if (proc.terminate_fails) {
      if (proc.ends_when_terminate_fails) proc.alive = false;
      return false;
    }
    if (!proc.survives_terminate) proc.alive = false;
    return true;
  }

  bool ended_locked(const ProcessIdentity& p) const {
    auto it = procs_.find(p.pid);
    const auto* h = static_cast<const Handle*>(p.handle.get());
    return it == procs_.end() || !it->second.alive || it->second.created != h->created();
  }

  mutable std::mutex mu_;
  std::map<std::uint32_t, FakeProcess> procs_;
  std::vector<std::uint32_t> order_;
  std::vector<std::string> log_;
  int open_handles_ = 0;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace platform::testing
