/*
 * Stands in for everything the updater meets outside its own code: signing keys, an HTTPS release
 * host, the engine's HTTP API, worker threads, time and the installer. A typical test signs a
 * package with a TestKey, registers feed and package on a ReleaseServer, applies client_setup to
 * the client and then reads back the recorded requests. Both servers answer on threads of the HTTP
 * library, so the state their handlers share with the test is guarded by a mutex. They bind their
 * port first, then start the listening thread, and their destructors stop the server before
 * joining it.
 */
#include "support.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace updater_test {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// --- TempDir ---------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place with a unique suffix, so it needs a writable
  // buffer, and templ holds the real path afterwards.
  std::string templ = (fs::temp_directory_path() / "tq-updater-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights on the directory, and without them the removal below
  // would fail. The error_code overloads keep filesystem errors from throwing out of a destructor.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// An existing file of that name is replaced. Subdirectories are not created, so a name containing
// one needs it to exist already.
fs::path TempDir::write(const std::string& name, std::string_view content) const {
  auto p = path_ / name;
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + p.string());
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return p;
}

int run_command(const std::string& command) {
  int rc = std::system(command.c_str());
  // system returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256 and is
  // unpacked to 1 here. A command ended by a signal gives -1, so comparing with 0 covers both
  // kinds of failure.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// --- TestKey ---------------------------------------------------------------

std::string base64(std::string_view bytes) {
  // The library's length includes the terminating NUL: 3 bytes need 4 characters but give a length
  // of 5. The resize below drops that extra byte.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

TestKey::TestKey() {
  // This must come before the key calls. It returns 1 when the library is already initialised, so
  // just negative values are errors and a second TestKey is fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(pk_.data(), sk_.data());
  // The random id lets a verifier tell two test keys apart before it checks any signature.
  randombytes_buf(key_id_.data(), key_id_.size());
}

// Builds a minisign key file in memory: the tag, the key id and the 32-byte public key go
// Base64-encoded on the second line, and then the whole file is encoded again, as the updater's
// configuration expects.
std::string TestKey::pubkey_b64() const {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  raw.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
  std::string file = "untrusted comment: minisign public key for tests\n" + base64(raw) + "\n";
  return base64(file);
}

std::string TestKey::sign_text(std::span<const std::uint8_t> message, bool prehashed,
                               const std::string& trusted_comment) const {
  std::array<std::uint8_t, 64> sig{};
  static const std::uint8_t kEmpty = 0;
  // An empty span may carry a null pointer. Pointing at a static byte with length 0 gives the
  // library a valid address without signing any data.
  const std::uint8_t* data = message.empty() ? &kEmpty : message.data();
  if (prehashed) {
    std::array<std::uint8_t, 64> digest{};
    // This is an unkeyed BLAKE2b hash at 64 bytes, the digest minisign uses for its prehashed
    // form. The signature then covers the digest, not the message.
    crypto_generichash(digest.data(), digest.size(), data, message.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data, message.size(), sk_.data());
  }
  // The tag must match the branch taken above, since a verifier uses it to decide whether to hash
  // the message first.
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  // The global signature covers the 64 raw signature bytes followed by the comment text, without
  // the "trusted comment: " label or the newline. Including either would make the result
  // unverifiable.
  std::string signed_comment(reinterpret_cast<const char*>(sig.data()), sig.size());
  signed_comment += trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), sk_.data());
  return "untrusted comment: signature for tests\n" + base64(line) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

// Adds the outer Base64 layer in which a feed carries a signature. Tests that alter single lines
// start from sign_text instead.
std::string TestKey::sign_b64(std::span<const std::uint8_t> message, bool prehashed,
                              const std::string& trusted_comment) const {
  return base64(sign_text(message, prehashed, trusted_comment));
}

// --- ReleaseServer ---------------------------------------------------------

ReleaseServer::ReleaseServer() {
  // Certificate and key live in the server's own temporary directory, so each server has its own
  // pair and the files go away with it.
  const auto cert = dir_.path() / "cert.pem";
  const auto key = dir_.path() / "key.pem";
  // The certificate is self-signed and names kHost as a subjectAltName, which TLS clients match
  // against the host in the URL. -nodes leaves the key unencrypted, so no passphrase is asked for.
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=" + std::string(kHost) + " -addext subjectAltName=DNS:" + kHost +
                          " -keyout '" + key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  if (run_command(cmd) != 0) throw std::runtime_error("openssl could not make a test certificate");
  // Being self-signed, the certificate is also the authority that clients have to trust.
  ca_file_ = cert.string();
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
  // One catch-all route looks up the path at request time, so tests can add or replace handlers
  // while the server runs. Requests are recorded before the lookup, so those answered with 404
  // count too.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // The handler is copied out and called after the mutex is released, so it can run while
    // another thread records a request or replaces the entry.
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = handlers_.find(req.path);
      if (it != handlers_.end()) handler = it->second;
    }
    if (handler) {
      handler(req, res);
    } else {
      res.status = 404;
    }
  });
  // Binding here, before the thread starts, picks a free port and makes it known to client_setup
  // as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("TLS server could not bind");
  thread_ = serve_in_background(*server_);
}

ReleaseServer::~ReleaseServer() {
  // A stalled download would otherwise keep its worker waiting for up to 20 seconds and hold up
  // the join below.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Runs on server threads. The path is kept without its query string, so request_count compares
// plain paths.
void ReleaseServer::record(const httplib::Request& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(req.path);
}

void ReleaseServer::on_get(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second registration for a path replaces the first, while a request already being answered
  // keeps the copy it took.
  handlers_[path] = std::move(handler);
}

void ReleaseServer::serve_feed(const std::string& body, int status) {
  on_get("/latest.json", [body, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // A 204 response carries no body, so the given text is ignored for that status.
    if (status != 204) res.set_content(body, "application/json");
  });
}

// Sends the body with its length in writes of at most piece bytes, so a client sees it arrive in
// parts. With 10 bytes and a piece of 4 the writes are 4, 4 and 2. piece must be above zero, or
// the offset would not advance.
void ReleaseServer::serve_package(const std::string& path, std::string body, std::size_t piece) {
  // The provider runs after the handler has returned, so the lambdas share ownership of the body
  // instead of referring to a local.
  auto data = std::make_shared<std::string>(std::move(body));
  on_get(path, [data, piece](const httplib::Request&, httplib::Response& res) {
    if (data->empty()) {  // the server has no sized provider for an empty body
      res.set_content("", "application/octet-stream");
      return;
    }
    res.set_content_provider(data->size(), "application/octet-stream",
                             [data, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               sink.write(data->data() + offset, std::min(piece, length));
                               return true;
                             });
  });
}

// Sends the body without announcing a length, for clients that have to find the end by the last
// chunk.
void ReleaseServer::serve_package_chunked(const std::string& path, std::string body, std::size_t piece) {
  auto data = std::make_shared<std::string>(std::move(body));
  on_get(path, [data, piece](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [data, piece](std::size_t offset, httplib::DataSink& sink) {
                                       // With no known size the server keeps asking until done is
                                       // called. An empty body ends on the first call, as 0 >= 0.
                                       if (offset >= data->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       sink.write(data->data() + offset, std::min(piece, data->size() - offset));
                                       return true;
                                     });
  });
}

// The header value is free text, so a test can announce a length that is too large, too small or
// no number at all while the real body stays the same.
void ReleaseServer::serve_package_with_length(const std::string& path, std::string body, std::string content_length) {
  auto data = std::make_shared<std::string>(std::move(body));
  on_get(path, [data, content_length](const httplib::Request&, httplib::Response& res) {
    // A provider without a length: the server adds no length of its own and
    // ends the body by closing the connection.
    res.set_header("Content-Length", content_length);
    res.set_content_provider("application/octet-stream", [data](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= data->size()) {
        sink.done();
        return true;
      }
      sink.write(data->data() + offset, std::min<std::size_t>(4096, data->size() - offset));
      return true;
    });
  });
}

// Sends the first half of the body, then holds the connection until release is called or 20
// seconds pass, and then sends the rest. A 262144-byte package stops after 131072 bytes. A
// one-byte body has a half of 0 and stalls before any data.
void ReleaseServer::serve_package_stalled(const std::string& path, std::string body) {
  auto data = std::make_shared<std::string>(std::move(body));
  on_get(path, [this, data](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(data->size(), "application/octet-stream",
                             [this, data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t half = data->size() / 2;
                               if (offset < half) {
                                 sink.write(data->data() + offset, half - offset);
                                 return true;
                               }
                               std::unique_lock<std::mutex> lock(mutex_);
                               stalled_ = true;
                               stall_cv_.notify_all();
                               // Waiting gives up the mutex, so other requests are still recorded
                               // and several downloads can stall together. The predicate covers a
                               // release that came earlier, and a timeout also goes on to send the
                               // rest, so the body is completed either way.
                               stall_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
                               // Unlocking first keeps a slow network write from blocking the
                               // other threads that need the mutex.
                               lock.unlock();
                               sink.write(data->data() + offset, length);
                               return true;
                             });
  });
}

// The flag stays set, so packages requested after this no longer stall. Calling it again is
// harmless, and the destructor does so.
void ReleaseServer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  stall_cv_.notify_all();
}

// Returns false if no download reached its half-way point in time. The flag is not cleared by
// later calls, so it reports that some download has stalled, not that one is stalled now.
bool ReleaseServer::wait_until_stalled(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stall_cv_.wait_for(lock, timeout, [this] { return stalled_; });
}

// The hook copies the certificate path and port, so it doesn't refer back to the server object. It
// sends connections for kHost on port 443 to the local port, so URLs keep the name that the
// certificate was issued for.
appshell::updater::ClientHook ReleaseServer::client_setup() const {
  return [ca = ca_file_, port = port_](appshell::updater::ClientSettings& s) {
    s.ca_file = ca;
    s.connect_to = {std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port)};
  };
}

std::vector<std::string> ReleaseServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t ReleaseServer::request_count(const std::string& path) const {
  // requests takes the mutex itself and returns a copy, so this must not be called with the mutex
  // held, and the counting happens outside the lock.
  auto all = requests();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
}

void ReleaseServer::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// --- FakeEngine ------------------------------------------------------------

std::thread serve_in_background(httplib::Server& server) {
  // The thread refers to the caller's server, which must already be bound and must outlive the
  // thread.
  std::thread thread([&server] { server.listen_after_bind(); });
  // stop() ends only a server that already runs: one stopped before its loop
  // started would serve on, and joining its thread would wait forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the accept loop runs, for at most ten seconds. The thread is returned even if that
  // time runs out, so the caller has to join it in either case.
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return thread;
}

FakeEngine::FakeEngine() {
  // The outer lambda is a small factory: it fixes the method name and returns the handler, so GET
  // and POST share one body of code.
  auto handle = [this](const std::string& method) {
    return [this, method](const httplib::Request& req, httplib::Response& res) {
      // The first capture is the part after /api/, so /api/eula/status is looked up and recorded
      // as eula/status.
      const std::string path = req.matches[1];
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(method + " " + path);
      // Health is answered before the reply table is consulted, so a reply set for that path has
      // no effect. The status code alone tells alive from dead, as the body is the same for both.
      if (path == "health") {
        res.status = alive_ ? 200 : 503;
        res.set_content(R"({"status":"ok"})", "application/json");
        return;
      }
      if (path == "shutdown" && method == "POST") {
        // With the flag off the engine accepts the shutdown but goes on reporting itself healthy,
        // like a process that doesn't exit. Turning alive_ off changes health answers alone: other
        // paths keep replying.
        if (exit_on_shutdown_) alive_ = false;
        res.set_content(R"({"status":"shutting_down"})", "application/json");
        return;
      }
      // Replies are keyed by path without the method, so GET and POST on one path get the same
      // answer.
      auto it = replies_.find(path);
      if (it == replies_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
    };
  };
  server_.Get("/api/(.*)", handle("GET"));
  server_.Post("/api/(.*)", handle("POST"));
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake engine could not bind");
  thread_ = serve_in_background(server_);
}

FakeEngine::~FakeEngine() {
  // Stopping ends the listening loop, without which the join would not return.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeEngine::set(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = std::move(reply);
}

// Each entry is set under its own lock, so a request arriving between the calls can still see the
// earlier state of a later entry.
void FakeEngine::set_ready() {
  set("eula/status", {200, R"({"state":"ready","version":"3"})"});
  set("config", {200, R"({"setup_completed":true,"theme":"dark"})"});
  set("lockdown/status", {200, R"({"enabled":false,"managed":false})"});
}

void FakeEngine::set_alive(bool alive) {
  std::lock_guard<std::mutex> lock(mutex_);
  alive_ = alive;
}

void FakeEngine::set_exit_on_shutdown(bool exit) {
  std::lock_guard<std::mutex> lock(mutex_);
  exit_on_shutdown_ = exit;
}

std::vector<std::string> FakeEngine::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeEngine::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// --- TestPool --------------------------------------------------------------

TestPool::~TestPool() {
  // The mutex is held while joining, so a job must not hand another one to the pool once
  // destruction has begun: it would wait for the lock while its own thread is being waited for.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

// Starts a separate thread for each job, so a blocked job doesn't hold up the others. The returned
// function refers to this object, which must outlive it.
sunset_updater::BlockingPool TestPool::pool() {
  return [this](std::function<void()> job) {
    // Counted before the thread starts, so a job that is already running has been included.
    jobs_.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back(std::move(job));
  };
}

// --- FakeClock -------------------------------------------------------------

std::chrono::system_clock::time_point FakeClock::now_utc() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each call takes the next instant, and the last one repeats: a sequence of a and b yields a, b,
  // b. The list must not be empty, because size() - 1 would then wrap and the index would be out
  // of range.
  auto t = utc_[std::min(next_, utc_.size() - 1)];
  ++next_;
  return t;
}

// Moves only through advance, so timeouts measured with it depend on the test and not on the speed
// of the machine.
std::chrono::steady_clock::time_point FakeClock::monotonic() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mono_;
}

void FakeClock::sleep_for(std::chrono::milliseconds d) {
  sleeps_.fetch_add(1);
  // Returns at once, having moved the monotonic clock by the requested time. advance takes the
  // mutex itself, so it must not be held here. The UTC sequence isn't affected.
  advance(d);
}

// A sequence of one repeats its last entry, which freezes UTC at this instant.
void FakeClock::set_utc(std::chrono::system_clock::time_point t) { set_utc_sequence({t}); }

void FakeClock::set_utc_sequence(std::vector<std::chrono::system_clock::time_point> ts) {
  std::lock_guard<std::mutex> lock(mutex_);
  utc_ = std::move(ts);
  // Starting over at the first entry matters when an earlier sequence has been partly or fully
  // read.
  next_ = 0;
}

void FakeClock::advance(std::chrono::steady_clock::duration d) {
  std::lock_guard<std::mutex> lock(mutex_);
  mono_ += d;
}

// --- RecordingInstaller ----------------------------------------------------

platform::Status RecordingInstaller::install(const appshell::updater::Release&, std::span<const std::uint8_t> bytes) {
  // Written before the outcome is decided, so the log shows where the install attempt fell among
  // the other events that share it.
  if (log_) log_->push_back("install");
  // The span just borrows the caller's bytes, so they are copied for later comparison. A failing
  // install is recorded as well, which lets tests count attempts.
  installed.emplace_back(bytes.begin(), bytes.end());
  if (fail) return platform::Error("installer failed");
  return platform::Status::success();
}

// Reads test times with the updater's own parser and throws on a bad text, so a mistyped time
// stops the test instead of giving a wrong instant.
std::chrono::system_clock::time_point utc(const std::string& rfc3339) {
  auto instant = appshell::updater::parse_rfc3339(rfc3339);
  if (!instant) throw std::runtime_error("bad test instant " + rfc3339);
  // Whole seconds and the fraction are kept apart by the parser and added here: a time ending in
  // .5Z gives its second plus 500,000,000 nanoseconds.
  return std::chrono::system_clock::time_point(instant->seconds.time_since_epoch()) +
         std::chrono::nanoseconds(instant->nanos);
}

}  // namespace updater_test
