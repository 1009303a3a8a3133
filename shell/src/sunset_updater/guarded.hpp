// A value behind a mutex that breaks for good when an operation fails while
// holding it: every later operation gets nothing, at once.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace sunset_updater {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs f(value) under the lock. nullopt when the lock is broken; an
  // exception from f breaks it and is passed on.
  template <typename F>
  auto with(F&& f) {
    using R = std::invoke_result_t<F, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return std::optional<Out>{};
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(f)(value_);
        return std::optional<Out>{std::monostate{}};
      } else {
        return std::optional<Out>{std::forward<F>(f)(value_)};
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace sunset_updater
