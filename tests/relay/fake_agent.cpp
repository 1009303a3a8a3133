// Plays `claude` or `codex` on PATH in the relay's end-to-end tests and
// benchmarks.
//
// Default mode: writes a report of what it was given (arguments, session
// token, directory, open descriptors, signal mask and ignored signals,
// terminal) to $FAKE_AGENT_REPORT, switches its terminal to raw input and
// prints "READY <rows> <cols>". Then it prints every block of input as
// "IN <ms since start> <hex>", a size change as "SIZE <rows> <cols>", and
// ends with status <n> on the input "EXIT<n>;", after $FAKE_AGENT_LAST_WORDS
// (default 32 KiB) dots and "BYE <n>". A hang-up is recorded in
// "$FAKE_AGENT_REPORT.hup".
//
// FAKE_AGENT_MODE=flood:<bytes> prints that many bytes of text and exits.
// FAKE_AGENT_MODE=echo switches to raw input and echoes every byte back.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::atomic<bool> resized{false};
char hup_path[4096];

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

std::string hex(const char* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(data[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string status_field(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) {
      std::string v = line.substr(prefix.size());
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  }
  return "";
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  return fds;
}

void set_raw() {
  termios t{};
  if (::tcgetattr(0, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(0, TCSANOW, &t);
}

void write_report(const char* path, int argc, char** argv) {
  nlohmann::json r;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(hex(argv[i], std::strlen(argv[i])));
  r["argv_hex"] = args;
  const char* token = std::getenv("TALVENQUIRREL_SESSION_TOKEN");
  r["token"] = token ? nlohmann::json(token) : nlohmann::json(nullptr);
  char cwd[4096];
  r["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  r["fds"] = open_descriptors();
  r["sig_blocked"] = status_field("SigBlk");
  r["sig_ignored"] = status_field("SigIgn");
  r["tty"] = {::isatty(0) == 1, ::isatty(1) == 1, ::isatty(2) == 1};
  r["session_leader"] = ::getsid(0) == ::getpid();
  r["foreground"] = ::tcgetpgrp(0) == ::getpgrp();
  int ctty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  r["controlling_tty"] = ctty >= 0;
  if (ctty >= 0) ::close(ctty);
  winsize ws{};
  ::ioctl(0, TIOCGWINSZ, &ws);
  r["rows"] = ws.ws_row;
  r["cols"] = ws.ws_col;
  r["pid"] = ::getpid();
  std::string tmp = std::string(path) + ".tmp";
  {
    std::ofstream out(tmp);
    out << r.dump();
  }
  std::rename(tmp.c_str(), path);
}

int flood(long long bytes) {
  std::string line(79, 'x');
  line.push_back('\n');
  std::string block;
  while (block.size() < 64 * 1024) block += line;
  while (bytes > 0) {
    std::size_t n = bytes < static_cast<long long>(block.size()) ? static_cast<std::size_t>(bytes) : block.size();
    write_all(1, block.substr(0, n));
    bytes -= static_cast<long long>(n);
  }
  return 0;
}

int echo() {
  set_raw();
  write_all(1, "READY\r\n");
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if (std::memchr(buf, 0x04, static_cast<std::size_t>(n)) != nullptr) return 0;
    write_all(1, std::string(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("FAKE_AGENT_MODE");
  if (mode != nullptr && std::strncmp(mode, "flood:", 6) == 0) return flood(std::atoll(mode + 6));
  if (mode != nullptr && std::strcmp(mode, "echo") == 0) return echo();

  const char* report = std::getenv("FAKE_AGENT_REPORT");
  if (report == nullptr) return 2;
  // Snapshot first: the handlers below would change what it shows.
  write_report(report, argc, argv);
  std::snprintf(hup_path, sizeof hup_path, "%s.hup", report);

  struct sigaction sa {};
  sa.sa_handler = [](int) { resized.store(true); };
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = [](int) {
    int fd = ::open(hup_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::_exit(0);
  };
  ::sigaction(SIGHUP, &sa, nullptr);

  set_raw();
  winsize ws{};
  ::ioctl(0, TIOCGWINSZ, &ws);
  write_all(1, "READY " + std::to_string(ws.ws_row) + " " + std::to_string(ws.ws_col) + "\r\n");

  auto start = std::chrono::steady_clock::now();
  std::string input;
  char buf[4096];
  for (;;) {
    if (resized.exchange(false)) {
      ::ioctl(0, TIOCGWINSZ, &ws);
      write_all(1, "SIZE " + std::to_string(ws.ws_row) + " " + std::to_string(ws.ws_col) + "\r\n");
    }
    pollfd p{0, POLLIN, 0};
    int rc = ::poll(&p, 1, 20);
    if (rc <= 0) continue;
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 4;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    write_all(1, "IN " + std::to_string(ms) + " " + hex(buf, static_cast<std::size_t>(n)) + "\r\n");
    input.append(buf, static_cast<std::size_t>(n));
    auto at = input.find("EXIT");
    if (at != std::string::npos) {
      auto end = input.find(';', at);
      if (end != std::string::npos) {
        // Last words: a screenful and a farewell, as an agent's exit banner.
        int code = std::atoi(input.substr(at + 4, end - at - 4).c_str());
        const char* size = std::getenv("FAKE_AGENT_LAST_WORDS");
        std::size_t words = size != nullptr ? static_cast<std::size_t>(std::atoll(size)) : 32 * 1024;
        write_all(1, std::string(words, '.') + "\r\nBYE " + std::to_string(code) + "\r\n");
        return code;
      }
    }
  }
}
