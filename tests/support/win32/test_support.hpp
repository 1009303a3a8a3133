// Shared by the Windows test programs: waiting for a condition, files, a
// scratch folder and the programs built beside the test program.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/current_process.hpp"
#include "platform/random.hpp"

namespace tq_win_test {

// Polls a condition that no event announces, until it holds or the deadline.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the temporary folder, named `prefix` and random hex,
// removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "tq-test-") {
    std::uint8_t bytes[8];
    (void)platform::secure_random(bytes);
    std::string name = prefix;
    for (auto b : bytes) name += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    for (int i = 0; i < 50 && std::filesystem::exists(path_, ec); ++i) {
      std::filesystem::remove_all(path_, ec);  // a program that just ended may still hold a file
      if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file built beside the running test program.
inline std::filesystem::path beside_test(const wchar_t* name) {
  return platform::current_executable().value().parent_path() / name;
}

}  // namespace tq_win_test
