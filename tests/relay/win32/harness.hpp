// What the relay's end-to-end tests on Windows drive: the relay on a pseudo
// console that the test owns (it types into it and reads its screen), an
// engine in the test process that answers the managed-session requests, and
// a scratch folder with the fake agent on PATH.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_http_server.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_command_line.hpp"
#include "platform/win32_console.hpp"
#include "platform/win32_text.hpp"
#include "test_console.hpp"
#include "test_support.hpp"

namespace relay_e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using platform::path_to_utf8;

using tq_win_test::beside_test;
using tq_win_test::read_text;

// The relay's runs under Wine take longer than a platform test's steps.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
  // Qualified, because the bare name would call this function again without end.
  return tq_win_test::eventually(pred, limit);
}

// Binary mode keeps \n from becoming \r\n on Windows. The stream is a temporary, so the file is
// closed before the function returns.
inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Two digits make one byte: "1b5b" gives ESC and "[". A single digit left at the end is dropped,
// and a pair that does not start with a hex digit makes stoi throw.
inline std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A scratch folder: app/ (the relay, with the recording conpty.dll when
// asked), bin/ (the fake agent as claude.exe and codex.exe), data/, "work dir"/.
class Scratch {
 public:
  // root_ is taken from dir_, which works because dir_ is declared first and so is built first.
  explicit Scratch(bool record_console_input = true) : dir_("relay-e2e-"), root_(dir_.path()) {
    // The space in "work dir" puts the handling of such paths to the test in every run.
    for (const char* d : {"app", "bin", "data", "work dir"}) std::filesystem::create_directories(root_ / d);
    std::filesystem::copy_file(beside_test(L"talvenquirrel_cli.exe"), app() / "talvenquirrel_cli.exe");
    // Without this copy no recorder stands beside the relay, and nothing writes the file that
    // console_input() reads.
    if (record_console_input) std::filesystem::copy_file(beside_test(L"conpty.dll"), app() / "conpty.dll");
    // One program under both names; it does not look at which name it was started by.
    for (const char* agent : {"claude.exe", "codex.exe"}) {
      std::filesystem::copy_file(beside_test(L"relay_fake_agent.exe"), bin() / agent);
    }
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app() const { return root_ / "app"; }
  std::filesystem::path relay() const { return app() / "talvenquirrel_cli.exe"; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path work() const { return root_ / "work dir"; }
  std::filesystem::path report() const { return root_ / "agent-report.json"; }
  std::filesystem::path recording() const { return root_ / "console-input.txt"; }

  // The relay's whole environment for a run in this folder.
  std::map<std::string, std::string> env(bool wt_session = true) const {
    // PATH holds bin/ alone, so an agent installed on the machine cannot be picked up by mistake.
    // SystemRoot is there because Windows components such as Winsock rely on it.
    std::map<std::string, std::string> e = {
        {"PATH", path_to_utf8(bin())},
        {"SystemRoot", "C:\\windows"},
        {"TALVENQUIRREL_DATA_DIR", path_to_utf8(data())},
        {"FAKE_AGENT_REPORT", path_to_utf8(report())},
        {"TQ_CONPTY_RECORD", path_to_utf8(recording())},
        {"USERNAME", "relay-user"},
        {"USERPROFILE", path_to_utf8(root_)},
    };
    // Windows Terminal sets this variable for the programs it runs; leaving it out makes the run
    // look like one in another terminal.
    if (wt_session) e["WT_SESSION"] = "test";
    return e;
  }

  // Empty if no report appears within the limit. Parsing runs without exceptions, so text that is
  // not valid JSON gives a discarded value and leads to another try.
  std::optional<json> agent_report(std::chrono::milliseconds limit = 15s) const {
    std::optional<json> out;
    eventually(
        [&] {
          if (!std::filesystem::exists(report())) return false;
          out = json::parse(read_text(report()), nullptr, false);
          return !out->is_discarded();
        },
        limit);
    return out;
  }

  // What the agent read, joined, and what the relay wrote into its console,
  // block by block with the time.
  std::string agent_input() const {
    // The name is built just as the fake agent builds it. Each line is "<ms> <hex>", and only the
    // bytes are kept.
    std::string all;
    std::istringstream in(read_text(report().native() + L".input"));
    for (std::string ms, hex; in >> ms >> hex;) all += unhex(hex);
    return all;
  }
  // The time counts from the loading of the recording DLL, not from the start of the test, so only
  // differences between blocks mean anything.
  struct Written {
    long ms;
    std::string bytes;
  };
  std::vector<Written> console_input() const {
    std::vector<Written> out;
    std::istringstream in(read_text(recording()));
    for (std::string line; std::getline(in, line);) {
      // The same file also holds "flags" and "resize" lines, which are passed over. A line "in 120
      // 6869" gives {120, "hi"}.
      if (line.rfind("in ", 0) != 0) continue;
      std::istringstream fields(line.substr(3));
      long ms = 0;
      std::string hex;
      fields >> ms >> hex;
      out.push_back({ms, unhex(hex)});
    }
    return out;
  }
  // For checks on the text alone, where it does not matter how the relay divided it into writes.
  std::string console_input_joined() const {
    std::string all;
    for (const auto& w : console_input()) all += w.bytes;
    return all;
  }

 private:
  tq_win_test::ScratchDir dir_;
  std::filesystem::path root_;
};

// The engine's side of the managed sessions, in the test process, on a free
// loopback port written to the data folder's port files with a capability
// token.
class Engine {
 public:
  // NotConnected answers both registration routes with 409. WithoutV2 answers only the version 2
  // route with 404, so Claude can still register.
  enum class Mode { Connected, NotConnected, WithoutV2 };

  explicit Engine(const Scratch& dir, Mode mode = Mode::Connected)
      : mode_(mode), server_([this](const auto& req) { return handle(req); }) {
    // The port is known only once the server is running, so the files are written here, and a
    // relay should be started only after the constructor returns. Both agents' files name the same
    // port.
    write_text(dir.data() / "claude-hud-port.json", "{\"port\": " + std::to_string(server_.port()) + "}");
    write_text(dir.data() / "codex-hud-port.json", "{\"port\": " + std::to_string(server_.port()) + "}");
    write_text(dir.data() / "managed-session-token.json", R"({"token": "cap-token"})");
  }
  ~Engine() {
    {
      // Set under the lock so that a held poll cannot miss it between its check and its sleep. The
      // notification then ends that poll at once, so the server does not stop with a request still
      // waiting.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  // The token is the one sent in the request's header, or "" if there was none.
  struct Seen {
    std::string method, path, token, body;
  };
  struct Session {
    std::string handle, agent, token;
    json cwd;
    std::uint32_t pid = 0;
    // Replies wait here until a poll fetches them, one at a time, and then move to delivered.
    std::deque<std::string> replies;
    std::vector<std::string> delivered;
    bool shutdown = false;
  };

  // Matches any part of the path: "register" also finds deregister requests, while "/register"
  // finds both registration routes but not "/deregister". The result is a copy, so later requests
  // do not change it.
  std::vector<Seen> requests_to(const std::string& part) {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (auto& r : seen_) {
      if (r.path.find(part) != std::string::npos) out.push_back(r);
    }
    return out;
  }
  // A copy in the order of the handles as text, so "h-10" comes before "h-2".
  std::vector<Session> sessions() {
    std::lock_guard lock(mutex_);
    std::vector<Session> out;
    for (auto& [h, s] : sessions_) out.push_back(s);
    return out;
  }
  // Hands a reply (or a shutdown request) to the session of that agent.
  bool reply(const std::string& agent, const std::string& text) {
    // False means that no session of that agent is registered yet and the text was not queued, so
    // wait for the registration first.
    return with_session(agent, [&](Session& s) { s.replies.push_back(text); });
  }
  bool shutdown(const std::string& agent) {
    return with_session(agent, [&](Session& s) { s.shutdown = true; });
  }

 private:
  using Request = tq_win_test::LoopbackHttpServer::Request;
  using Response = tq_win_test::LoopbackHttpServer::Response;

  // The change is made under the lock that the waiting poll uses for its check; the wake-up
  // follows once the lock is released, so the woken poll can take it. With several sessions of one
  // agent, the first by handle gets the change.
  bool with_session(const std::string& agent, const std::function<void(Session&)>& change) {
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](auto& kv) { return kv.second.agent == agent; });
      if (it == sessions_.end()) return false;
      change(it->second);
    }
    changed_.notify_all();
    return true;
  }

  Response handle(const Request& req) {
    auto header = req.headers.find("x-talvenquirrel-session-token");
    const std::string token = header == req.headers.end() ? "" : header->second;
    std::unique_lock lock(mutex_);
    // Recorded before the token is checked, so refused requests show up in requests_to() as well.
    seen_.push_back({req.method, req.path, token, req.body});
    if (token != "cap-token") return {401, "{}"};
    const std::string prefix = "/api/managed-sessions/";
    if (req.path == prefix + "register" || req.path == prefix + "v2/register") {
      const bool v2 = req.path.find("/v2/") != std::string::npos;
      if (mode_ == Mode::NotConnected) return {409, "{}"};
      if (mode_ == Mode::WithoutV2 && v2) return {404, "{}"};
      json body = json::parse(req.body, nullptr, false);
      Session s;
      // The counter only goes up, so a handle is not used again after its session is gone.
      s.handle = "h-" + std::to_string(++count_);
      // The agent follows from the route, not from what the body says.
      s.agent = v2 ? "codex" : "claude";
      s.token = body.value("token", "");
      s.cwd = body.contains("cwd") ? body["cwd"] : json(nullptr);
      s.pid = body.value("pid", 0u);
      // Stored under the new handle without a look at the token, so registering twice with one
      // token gives two sessions.
      sessions_[s.handle] = s;
      json answer = {{"session_handle", s.handle}};
      if (v2) answer.update({{"protocol_version", 2}, {"agent", "codex"}});
      return {200, answer.dump()};
    }
    if (req.path == prefix + "deregister") {
      json body = json::parse(req.body, nullptr, false);
      // Removes by token and not by handle, so every session with that token goes.
      std::erase_if(sessions_, [&](auto& kv) { return kv.second.token == body.value("token", ""); });
      return {200, "{}"};
    }
    // Splits "/api/managed-sessions/h-1/pending" into "h-1" and "pending". The registration routes
    // must be dealt with earlier, or "v2/register" would be taken for a session called "v2".
    const auto handle_end = req.path.find('/', prefix.size());
    if (req.path.rfind(prefix, 0) != 0 || handle_end == std::string::npos) return {404, "{}"};
    const std::string handle = req.path.substr(prefix.size(), handle_end - prefix.size());
    const std::string what = req.path.substr(handle_end + 1);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return {404, "{}"};
    if (what == "pending") {
      // Held for up to a second, as the engine holds a long poll.
      changed_.wait_for(lock, 1s, [&] {
        // Looked up afresh on each check, because the wait gives up the lock and a deregistration
        // may meanwhile erase the session that the earlier iterator points to.
        auto s = sessions_.find(handle);
        return stopping_ || s == sessions_.end() || !s->second.replies.empty() || s->second.shutdown;
      });
      auto s = sessions_.find(handle);
      if (s == sessions_.end()) return {404, "{}"};
      // When the second passes with nothing to hand over, this goes out as it is: a null reply
      // with status 200, which is no error. The shutdown flag is not cleared, so later polls see
      // it too.
      json answer = {{"reply", nullptr}, {"shutdown_requested", s->second.shutdown}};
      // One reply for each poll; the rest stay queued, and the next poll returns at once.
      if (!s->second.replies.empty()) {
        answer["reply"] = s->second.replies.front();
        s->second.replies.pop_front();
        // A reply counts as delivered when it is handed out here. The later "delivered" request
        // changes nothing and is seen only through requests_to().
        s->second.delivered.push_back(answer["reply"]);
      }
      return {200, answer.dump()};
    }
    if (what == "delivered") return {200, "{}"};
    return {404, "{}"};
  }

  Mode mode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int count_ = 0;
  std::vector<Seen> seen_;
  std::map<std::string, Session> sessions_;
  // Being last also means being built last, so no request can reach handle() before the lock and
  // the maps exist.
  tq_win_test::LoopbackHttpServer server_;  // last: stopped first
};

// An environment as the system takes it: "NAME=value" entries, each ended by
// a null, the block ended by another.
inline std::wstring environment_block(const std::map<std::string, std::string>& env) {
  // {A=1, B=2} becomes "A=1", null, "B=2", null, null. The null is added as a character because a
  // string literal holding only a null would add nothing.
  std::wstring block;
  for (const auto& [name, value] : env) block += platform::win32::to_utf16(name + "=" + value) + L'\0';
  return block + L'\0';
}

// Screen text as a person reads it: Wine's console host draws a blank as
// "erase line, cursor right", and adds cursor and colour sequences that
// are dropped here; line ends become "\n".
inline std::string readable(const std::string& screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const char c = screen[i];
    // Only sequences that start with ESC and "[" are taken out; an ESC followed by anything else
    // stays in the text.
    if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < screen.size() && !(screen[j] >= 0x40 && screen[j] <= 0x7E)) ++j;
      // A sequence cut off at the end is left out for now. screen() converts the whole text on
      // each call, so it is complete once the rest has arrived.
      if (j >= screen.size()) break;
      const std::string params = screen.substr(i + 2, j - i - 2);
      // "a\x1b[3Cb" becomes "a", three spaces and "b"; without a number the cursor moves by one.
      if (screen[j] == 'C') out.append(params.empty() ? 1 : std::stoul(params), ' ');
      i = j;
      continue;
    }
    if (c == '\r') continue;
    out.push_back(c);
  }
  return out;
}

// The relay on a pseudo console that the test owns.
class RelayRun {
 public:
  // Each failure is reported and ends the constructor early, which leaves process_ empty;
  // started() tells the caller, and pid() is then 0.
  RelayRun(const Scratch& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           platform::win32::ConsoleSize size = {30, 100}) {
    auto functions = platform::win32::load_pseudo_console_functions();
    if (!functions) {
      ADD_FAILURE() << "no pseudo console";
      return;
    }
    auto console = platform::win32::PseudoConsole::open(*functions, size, 0);
    if (!console.ok()) {
      ADD_FAILURE() << "cannot open a pseudo console: " << console.error().message;
      return;
    }
    console_.emplace(std::move(console.value()));
    input_ = console_->take_input_writer();
    auto output = std::make_shared<platform::win32::OwnedHandle>(console_->take_output_reader());
    // Started before the relay, so the console's output is being read from the first byte and
    // cannot fill its pipe. The lock is held only while appending, not during the read, so
    // screen() does not wait for new output.
    reader_ = std::thread([this, output] {
      char buf[4096];
      DWORD n = 0;
      while (ReadFile(output->get(), buf, sizeof buf, &n, nullptr) && n != 0) {
        std::lock_guard lock(mutex_);
        screen_.append(buf, n);
      }
    });

    platform::win32::ConsoleProgram program;
    program.application = dir.relay().native();
    program.command_line = L"\"" + program.application + L"\"";
    // Each argument is quoted by itself, so spaces, quotes and empty arguments reach the relay as
    // given.
    for (const auto& a : args) program.command_line += L" " + platform::win32::quote_argument(platform::win32::to_utf16(a));
    program.environment = environment_block(env);
    program.working_directory = dir.work().native();
    // Under Wine the relay reaches the console through console handles of
    // the starter, which Wine gives the pseudo console's place.
    const auto& handles = tq_win_test::console_handles();
    // Standard handles belong to the whole test process, so they are swapped only around the
    // start.
    HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    if (handles.valid()) {
      SetStdHandle(STD_INPUT_HANDLE, handles.input);
      SetStdHandle(STD_OUTPUT_HANDLE, handles.output);
      SetStdHandle(STD_ERROR_HANDLE, handles.error);
    }
    auto process = platform::win32::ConsoleProcess::start(*console_, program);
    // Put back before the result is looked at, so a failed start leaves the test process with its
    // own handles.
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    if (!process.ok()) {
      ADD_FAILURE() << "cannot start the relay: " << process.error().message;
      return;
    }
    process_.emplace(std::move(process.value()));
  }
  ~RelayRun() {
    // The order matters: the relay is ended if no exit was seen, closing the console then ends its
    // output, and only after that can the reader's loop finish and be joined.
    if (process_ && !exit_status_) TerminateProcess(process_->handle(), 9);
    close_console();
    if (reader_.joinable()) reader_.join();
  }
  RelayRun(const RelayRun&) = delete;
  RelayRun& operator=(const RelayRun&) = delete;

  bool started() const { return process_.has_value(); }
  std::uint32_t pid() const { return process_ ? process_->pid() : 0; }

  std::string screen() {
    std::lock_guard lock(mutex_);
    return readable(screen_);
  }
  // The screen text has its carriage returns removed, so the text to look for must use plain \n.
  bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = 15s) {
    return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
  }
  void type(const std::string& bytes) {
    DWORD n = 0;
    // A failed ASSERT leaves only this function; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  }
  // Empty means still running at the limit or never started. A status once read is kept, so later
  // calls return at once and the destructor knows there is nothing to end.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 15s) {
    if (exit_status_) return exit_status_;
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_->handle(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    auto code = process_->exit_code();
    if (code.ok() && code.value()) exit_status_ = static_cast<int>(*code.value());
    return exit_status_;
  }
  // The console goes away, as when its window is closed.
  void close_console() {
    if (console_) console_->close();
  }

 private:
  std::optional<platform::win32::PseudoConsole> console_;
  platform::win32::OwnedHandle input_;
  std::optional<platform::win32::ConsoleProcess> process_;
  // The thread starts only in the constructor's body, when mutex_ and screen_ already exist, and
  // the destructor joins it before they are destroyed.
  std::thread reader_;
  std::mutex mutex_;
  std::string screen_;
  std::optional<int> exit_status_;
};

// The relay without a console: its standard handles are files.
struct PlainRun {
  // Stays -1 if the relay could not be started or had to be ended after 20 seconds.
  int status = -1;
  std::string out, err;

  PlainRun(const Scratch& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    const auto out_path = dir.root() / "stdout.txt";
    const auto err_path = dir.root() / "stderr.txt";
    // The TRUE makes the file handles inheritable; without it the relay could not use them as its
    // standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_file = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err_file = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command = L"\"" + dir.relay().native() + L"\"";
    // Added without quoting, unlike in RelayRun, so an argument with a space would arrive as two.
    for (const auto& a : args) command += L" " + platform::win32::to_utf16(a);
    std::wstring block = environment_block(env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = out_file;
    si.hStdError = err_file;
    PROCESS_INFORMATION pi{};
    // DETACHED_PROCESS keeps the relay from sharing the test's console. The command line is passed
    // through data() because CreateProcessW may write to it, and the Unicode flag is needed for
    // the wide environment block.
    const BOOL ok = CreateProcessW(dir.relay().c_str(), command.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(), dir.work().c_str(),
                                   &si, &pi);
    // The relay has its own copies by now, so the test's are closed whether or not the start
    // worked.
    CloseHandle(out_file);
    CloseHandle(err_file);
    CloseHandle(nul);
    if (!ok) {
      ADD_FAILURE() << "cannot start the relay: " << GetLastError();
      return;
    }
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      status = static_cast<int>(code);
    } else {
      TerminateProcess(pi.hProcess, 9);
    }
    CloseHandle(pi.hProcess);
    // Read only after the relay has ended or been stopped; after a timeout this shows what it had
    // written up to then.
    out = read_text(out_path);
    err = read_text(err_path);
  }
};

}  // namespace relay_e2e
