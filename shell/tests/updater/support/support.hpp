// Fixtures for the updater's tests: a temporary folder, a minisign key made
// for tests only, an HTTPS release server on loopback with a certificate made
// at test time, a fake engine, a blocking pool, a clock and an installer that
// record what they see.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appshell/plugins/updater.hpp"
#include "sunset_updater/sunset_updater.hpp"

namespace updater_test {

std::vector<std::uint8_t> bytes_of(std::string_view s);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// An Ed25519 key pair in minisign's formats. Never used outside tests.
class TestKey {
 public:
  TestKey();
  // Base64 of the public-key file, as the configuration holds it.
  std::string pubkey_b64() const;
  // Base64 of a signature file for `message`.
  std::string sign_b64(std::span<const std::uint8_t> message, bool prehashed = true,
                       const std::string& trusted_comment = "timestamp:0\tfile:package") const;
  // The raw signature file text (for tampering).
  std::string sign_text(std::span<const std::uint8_t> message, bool prehashed = true,
                        const std::string& trusted_comment = "timestamp:0\tfile:package") const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> pk_{};
  std::array<std::uint8_t, 64> sk_{};
};

std::string base64(std::string_view bytes);

// Runs a command line through /bin/sh; returns its exit status.
int run_command(const std::string& command);

// Runs the bound server's loop on a new thread; returns once it serves.
std::thread serve_in_background(httplib::Server& server);

// HTTPS server for the host "releases.test" on an ephemeral loopback port.
// Clients reach it through client_setup() (trust anchor and address mapping).
class ReleaseServer {
 public:
  static constexpr const char* kHost = "releases.test";
  ReleaseServer();
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void on_get(const std::string& path, Handler handler);

  // A JSON feed at /latest.json.
  void serve_feed(const std::string& body, int status = 200);
  // A package at `path` with a Content-Length, sent in pieces of `piece` bytes.
  void serve_package(const std::string& path, std::string body, std::size_t piece = 4096);
  // The same without a Content-Length (chunked transfer).
  void serve_package_chunked(const std::string& path, std::string body, std::size_t piece = 4096);
  // The same with a Content-Length header of exactly this value (any text),
  // the body sent in full and the connection closed after it.
  void serve_package_with_length(const std::string& path, std::string body, std::string content_length);
  // Sends the first half, then waits until release() before the rest.
  void serve_package_stalled(const std::string& path, std::string body);
  void release();
  bool wait_until_stalled(std::chrono::milliseconds timeout);

  std::string url(const std::string& path) const { return std::string("https://") + kHost + path; }
  int port() const { return port_; }
  appshell::updater::ClientHook client_setup() const;
  std::vector<std::string> requests() const;
  std::size_t request_count(const std::string& path) const;
  void clear_requests();

 private:
  void record(const httplib::Request& req);

  TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::string ca_file_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, Handler> handlers_;
  std::condition_variable stall_cv_;
  bool stalled_ = false;
  bool released_ = false;
};

// A fake engine on plain HTTP: the gate's three status endpoints, shutdown and
// health. Replies are scripted per path; every request is recorded in order.
class FakeEngine {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  FakeEngine();
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  void set(const std::string& path, Reply reply);  // path below /api/, e.g. "config"
  void set_ready();                                // all three gate replies pass
  // Health answers 200 while alive; shutdown makes it go away when asked to.
  void set_alive(bool alive);
  void set_exit_on_shutdown(bool exit);

  std::string api() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/"; }
  std::vector<std::string> requests() const;  // "GET eula/status", ...
  void clear_requests();

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  bool alive_ = true;
  bool exit_on_shutdown_ = true;
};

// A blocking pool of one thread per job, joined on destruction.
class TestPool {
 public:
  ~TestPool();
  sunset_updater::BlockingPool pool();
  int jobs() const { return jobs_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<int> jobs_{0};
};

// A clock that tests set; sleeping advances the monotonic time.
class FakeClock : public sunset_updater::Clock {
 public:
  std::chrono::system_clock::time_point now_utc() override;
  std::chrono::steady_clock::time_point monotonic() override;
  void sleep_for(std::chrono::milliseconds d) override;

  void set_utc(std::chrono::system_clock::time_point t);
  // Answers the given instants in turn, then keeps the last one.
  void set_utc_sequence(std::vector<std::chrono::system_clock::time_point> ts);
  void advance(std::chrono::steady_clock::duration d);
  int sleeps() const { return sleeps_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::system_clock::time_point> utc_{std::chrono::system_clock::now()};
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point mono_{std::chrono::steady_clock::now()};
  std::atomic<int> sleeps_{0};
};

// Records what it is asked to install, and an event log shared with the
// engine stop.
class RecordingInstaller : public appshell::updater::Installer {
 public:
  explicit RecordingInstaller(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  platform::Status install(const appshell::updater::Release& release, std::span<const std::uint8_t> bytes) override;
  std::vector<std::vector<std::uint8_t>> installed;
  bool fail = false;

 private:
  std::shared_ptr<std::vector<std::string>> log_;
};

// Parses "2026-12-31T23:59:59Z" and the like; aborts the test on bad input.
std::chrono::system_clock::time_point utc(const std::string& rfc3339);

}  // namespace updater_test
