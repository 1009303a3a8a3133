/*
 * Collects a process and its descendants breadth first, the root at index 0 and parents ahead of
 * their children. The pid pairs are only candidates: a child joins once it has been opened, its
 * creation time fits and the system confirms its parent.
 */
#include "platform/process_tree.hpp"

#include <unordered_set>
#include <utility>

namespace platform {

std::vector<ProcessIdentity> collect_process_tree(ProcessSystem& system, ProcessIdentity root,
                                                  std::uint64_t snapshot_time,
                                                  const std::vector<ProcessPair>& pairs) {
  std::vector<ProcessIdentity> found;
  std::unordered_set<std::uint32_t> visited{root.pid};
  found.push_back(std::move(root));

  // `found` grows while it is walked: index, never iterators or references
  // kept across a push_back.
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::uint32_t parent_pid = found[i].pid;
    for (const ProcessPair& pair : pairs) {
      if (pair.ppid != parent_pid) continue;
      // Marked before the checks, so a rejected pid is not retried and a cycle in the pairs ends.
      if (!visited.insert(pair.pid).second) continue;
      auto opened = system.open(pair.pid);
      if (!opened) continue;
      ProcessIdentity child = std::move(opened).value();
      const ProcessIdentity& parent = found[i];
      // Guards against reused ids: with a parent created at 500 and a snapshot at 900, 499 and 901
      // are dropped while 500 and 900 stay.
      if (child.created < parent.created || child.created > snapshot_time) continue;
      if (!system.confirm_child(child, parent)) continue;
      found.push_back(std::move(child));
    }
  }
  return found;
}

}  // namespace platform
