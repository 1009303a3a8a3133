// An engine that plays the managed-session peer for the relay's tests: an
// HTTP server on 127.0.0.1 (a free port) that records every request and
// answers through handlers the test sets, plus a data directory holding the
// port and capability-token files that point at it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "loopback_http_server.hpp"
#else
#include <httplib.h>
#endif

#include "platform/random.hpp"

namespace relay_test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string token;         // x-talvenquirrel-session-token
  std::string content_type;  // empty when absent
  std::string body;
};

struct Answer {
  int status = 200;
  std::string body = "{}";
};

class TempDir {
 public:
  TempDir() {
    std::uint8_t bytes[8];
    (void)platform::secure_random(bytes);
    std::string name = "relay-test-";
    for (auto b : bytes) name += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::string tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
#ifdef _WIN32
  // Wine refuses to replace a file that is held open at that moment (the
  // session's threads read these files every second): try again shortly.
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::rename(tmp, p, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#endif
  std::filesystem::rename(tmp, p);
}

// What the engine has seen and how it answers, whichever server carries it.
class RequestLog {
 public:
  using Handler = std::function<Answer(const SeenRequest&)>;

  void set_handler(Handler h) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::vector<SeenRequest> requests_to(const std::string& path_part) const {
    std::vector<SeenRequest> out;
    for (auto& r : requests()) {
      if (r.path.find(path_part) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // Waits until `pred(requests)` holds; false at the deadline.
  bool wait_for(const std::function<bool(const std::vector<SeenRequest>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(requests_); });
  }

 protected:
  // Records a request and answers it through the handler (outside the lock).
  Answer answer(SeenRequest seen) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
      handler = handler_;
    }
    changed_.notify_all();
    return handler ? handler(seen) : Answer{};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SeenRequest> requests_;
  Handler handler_;
};

#ifdef _WIN32
// On Windows over the tests' own loopback server (the build machine's
// cpp-httplib has no Windows build).
class FakeEngine : public RequestLog {
 public:
  FakeEngine()
      : server_([this](const tq_win_test::LoopbackHttpServer::Request& req) {
          auto header = [&](const char* name) {
            auto it = req.headers.find(name);
            return it == req.headers.end() ? std::string() : it->second;
          };
          Answer a = answer({req.method, req.path, header("x-talvenquirrel-session-token"), header("content-type"),
                             req.body});
          return tq_win_test::LoopbackHttpServer::Response{a.status, a.body};
        }) {}
  ~FakeEngine() { server_.stop(); }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  int port() const { return server_.port(); }

 private:
  tq_win_test::LoopbackHttpServer server_;  // stopped before the log goes
};
#else
class FakeEngine : public RequestLog {
 public:
  FakeEngine() {
    server_.set_keep_alive_max_count(1);
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Answer a = answer({req.method, req.path, req.get_header_value("x-talvenquirrel-session-token"),
                         req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "", req.body});
      res.status = a.status;
      res.set_content(a.body, "application/json");
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is already running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  ~FakeEngine() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
#endif

inline std::size_t count_path(const std::vector<SeenRequest>& rs, const std::string& part) {
  std::size_t n = 0;
  for (auto& r : rs) n += r.path.find(part) != std::string::npos;
  return n;
}

}  // namespace relay_test
