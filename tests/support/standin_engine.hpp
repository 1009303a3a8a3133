// Test support: the stand-in engine as a process of the test's own, serving
// on the engine's fixed port with its test-control API, for end-to-end tests
// of the shell's windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tq_test {

class StandinEngine {
 public:
  static constexpr int kPort = 38420;

  // Whether the stand-in has been built (its script is there).
  static bool built();

  // Starts `node <stand-in> --serve --port 38420 --test-control` with its data
  // in `data_dir` (the environment's other TALVENQUIRREL_ settings left out).
  // The engine goes with the thread that starts it, however that ends, so
  // that it never keeps the fixed port after a crashed or killed test: start
  // it from the thread that outlives it (the main thread).
  explicit StandinEngine(const std::filesystem::path& data_dir);
  // SIGTERM, then SIGKILL when it has not ended within five seconds.
  ~StandinEngine();
  StandinEngine(const StandinEngine&) = delete;
  StandinEngine& operator=(const StandinEngine&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until /api/health answers.
  bool wait_healthy(std::chrono::milliseconds within = std::chrono::seconds(20)) const;

  // One request to the engine (the test-control API included): its JSON
  // answer, or nullopt when there is none, it is not a success or not JSON.
  std::optional<nlohmann::json> request(const std::string& method, const std::string& path,
                                        const nlohmann::json& body = nullptr) const;
  std::optional<nlohmann::json> get(const std::string& path) const { return request("GET", path); }
  std::optional<nlohmann::json> put(const std::string& path, const nlohmann::json& body) const {
    return request("PUT", path, body);
  }
  std::optional<nlohmann::json> post(const std::string& path, const nlohmann::json& body) const {
    return request("POST", path, body);
  }
  std::optional<nlohmann::json> del(const std::string& path) const { return request("DELETE", path); }

 private:
  pid_t pid_ = -1;
};

}  // namespace tq_test
