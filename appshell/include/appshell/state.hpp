// Managed state: one shared object per type, added before or after the
// application starts and looked up by type.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace appshell {

class StateManager {
 public:
  // Adds the object unless one of its type is already managed; true when added.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return map_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }

  // The managed object of a type, or null.
  std::shared_ptr<void> try_get(std::type_index type) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(type);
    return it == map_.end() ? nullptr : it->second;
  }

  // The managed object of type T, or null.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// A readable name of a type for error texts.
std::string type_name(const std::type_info& type);

}  // namespace appshell
