// Owner of one Windows kernel handle (a HANDLE, kept as void* so that this
// header does not pull in the system's headers); closed on destruction.
#pragma once

#include <utility>

namespace platform::win32 {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(void* handle) noexcept : h_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : h_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  void* get() const noexcept { return h_; }
  // Neither null nor INVALID_HANDLE_VALUE.
  bool valid() const noexcept;
  void* release() noexcept { return std::exchange(h_, nullptr); }
  void reset(void* handle = nullptr) noexcept;

 private:
  void* h_ = nullptr;
};

}  // namespace platform::win32
