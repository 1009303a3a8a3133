#include "standin_engine.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

namespace tq_test {

using namespace std::chrono_literals;

bool StandinEngine::built() { return std::filesystem::exists(TQ_STANDIN_MAIN); }

StandinEngine::StandinEngine(const std::filesystem::path& data_dir) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> env_strings = {"TALVENQUIRREL_DATA_DIR=" + data_dir.string(),
                                          "TALVENQUIRREL_STANDIN_TEST_CONTROL=1"};
  // Inherited variables with this prefix are dropped, so the child sees just the two set above.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!entry.starts_with("TALVENQUIRREL_")) env_strings.push_back(std::move(entry));
  }
  std::vector<char*> env;
  // These pointers lead into the strings of env_strings, which must not change from here to the
  // exec.
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> args = {"node",   TQ_STANDIN_MAIN,        "--serve",
                                   "--port", std::to_string(kPort), "--test-control"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Read before the fork: if the parent dies before the child's prctl call, no death signal comes,
  // and only the changed parent pid tells the child.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test ended before the line above
    ::execvpe("node", argv.data(), env.data());
    ::_exit(127);
  }
}

StandinEngine::~StandinEngine() {
  // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool StandinEngine::wait_healthy(std::chrono::milliseconds within) const {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    // Any 2xx JSON answer counts. Trying before checking the deadline gives even a zero wait one
    // attempt.
    if (get("/api/health")) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<nlohmann::json> StandinEngine::request(const std::string& method, const std::string& path,
                                                     const nlohmann::json& body) const {
  httplib::Client client("127.0.0.1", kPort);
  client.set_connection_timeout(2s);
  client.set_read_timeout(10s);
  const std::string text = body.is_null() ? "" : body.dump();
  auto send = [&]() -> std::optional<httplib::Result> {
    if (method == "GET") return client.Get(path);
    if (method == "PUT") return client.Put(path, text, "application/json");
    if (method == "POST") return client.Post(path, text, "application/json");
    if (method == "DELETE") return client.Delete(path);
    return std::nullopt;
  };
  auto sent = send();
  // The outer optional is empty only for a method not listed above; a failed transfer shows up in
  // the Result inside it.
  if (!sent) return std::nullopt;
  const httplib::Result& r = *sent;
  if (!r || r->status < 200 || r->status > 299) return std::nullopt;
  auto parsed = nlohmann::json::parse(r->body, nullptr, false);
  // Parsing without exceptions marks bad text as discarded; an empty body, as with a 204, ends
  // here too.
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace tq_test
