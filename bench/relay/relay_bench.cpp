// Costs of the console relay, as ratios against references measured in the
// same run:
//  - throughput: an agent writes N MB to its terminal; the time until all of
//    it has reached ours, through the relay, through `script` (util-linux,
//    the reference) and with the agent on our terminal directly;
//  - keystroke round trip: one byte typed, echoed by the agent, read back;
//    through the relay, through `script` and directly. The relay's added
//    latency is its round trip minus the direct one.
// Figures only: this is not a pass/fail test.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Settings of one run. Command-line options overwrite the defaults; main then fills in root and
// points agent at its copy under root/bin.
struct Setup {
  std::filesystem::path root;
  std::string relay = TQ_RELAY;
  std::string agent = TQ_FAKE_AGENT;
  long long megabytes = 50;
  int rounds = 5;
  int keystrokes = 400;
};

// The order matters: main uses these values as indices into secs, so Relay is 0, Script 1 and
// Direct 2.
enum class Via { Relay, Script, Direct };
const char* name(Via v) { return v == Via::Relay ? "relay" : v == Via::Script ? "script" : "direct"; }

// Spawns the agent by the chosen route on a 50 by 200 terminal. PATH puts root/bin first, so a
// lookup of "claude" finds the benchmark's copy of the agent. A failed spawn ends the whole
// program.
platform::PtyChild start(const Setup& s, Via via, const std::string& mode) {
  platform::PtySpawnOptions o;
  o.env = {"PATH=" + (s.root / "bin").string() + ":/usr/bin:/bin", "TALVENQUIRREL_DATA_DIR=" + (s.root / "data").string(),
           "WT_SESSION=bench", "TERM=xterm", "FAKE_AGENT_MODE=" + mode, "HOME=" + s.root.string()};
  o.size = {50, 200};
  // Runs once, on the first call: a short-lived child supplies the modes of a fresh terminal, and
  // every later child starts with the same ones, whatever the route.
  static termios cooked = [] {
    platform::PtySpawnOptions probe;
    probe.program = "/bin/true";
    auto p = platform::PtyChild::spawn(probe);
    termios t = platform::read_terminal_mode(p->master()).value();
    int st;
    ::waitpid(p->pid(), &st, 0);
    return t;
  }();
  o.mode = &cooked;
  switch (via) {
    case Via::Relay:
      o.program = s.relay;
      o.argv = {"talvenquirrel_cli", "claude"};
      break;
    case Via::Script:
      o.program = "/usr/bin/script";
      // -q drops script's own messages, -e passes on the agent's exit status, and the typescript
      // goes to /dev/null so that no disk file is written.
      o.argv = {"script", "-q", "-e", "-c", s.agent, "/dev/null"};
      break;
    case Via::Direct:
      o.program = s.agent;
      o.argv = {"claude"};
      break;
  }
  auto child = platform::PtyChild::spawn(o);
  if (!child.ok()) {
    std::fprintf(stderr, "cannot start %s: %s\n", name(via), child.error().message.c_str());
    std::exit(1);
  }
  return std::move(child.value());
}

// Reaps the child. It polls 500 times at 10 ms, about 5 seconds, then kills the child and blocks
// until it is collected.
void finish(platform::PtyChild& child) {
  for (int i = 0; i < 500; ++i) {
    auto st = child.try_wait();
    if (!st.ok() || st.value()) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child.pid(), SIGKILL);
  int st;
  ::waitpid(child.pid(), &st, 0);
}

// Seconds until the agent's whole output has arrived (end of output).
double throughput_run(const Setup& s, Via via, long long bytes, long long& received) {
  // The clock starts before the spawn, so process start-up counts towards the throughput time.
  auto t0 = Clock::now();
  auto child = start(s, via, "flood:" + std::to_string(bytes));
  static char buf[65536];
  received = 0;
  for (;;) {
    ssize_t n = ::read(child.master(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // On Linux a terminal master reports EIO rather than 0 once the other side is closed, so an
    // error ends the output just as end of file does.
    if (n <= 0) break;
    received += n;
  }
  // Taken before finish, whose 10 ms polling would otherwise blur the figure.
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  finish(child);
  return secs;
}

// Collects output until it contains want, even when want is split across reads. The limit covers
// the whole wait, not each read; timeout, end of output and read errors all give false.
bool read_until(int fd, const std::string& want, std::chrono::milliseconds limit) {
  std::string got;
  auto deadline = Clock::now() + limit;
  char buf[4096];
  while (got.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Round trips of single keystrokes, in microseconds.
std::vector<double> latency_run(const Setup& s, Via via) {
  auto child = start(s, via, "echo");
  if (!read_until(child.master(), "READY", 10s)) {
    std::fprintf(stderr, "%s: the echo agent did not start\n", name(via));
    std::exit(1);
  }
  std::vector<double> out;
  // The first 20 keys are a warm-up and go unrecorded, so 400 keystrokes send 420. Neighbouring
  // keys always differ, so a late echo of the previous key is not taken for the current one.
  for (int i = 0; i < s.keystrokes + 20; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto t0 = Clock::now();
    if (::write(child.master(), &key, 1) != 1) break;
    // A lost echo ends the run early, and the samples gathered so far are still returned.
    if (!read_until(child.master(), std::string(1, key), 5s)) break;
    if (i >= 20) out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  char eot = 0x04;
  (void)::write(child.master(), &eot, 1);
  finish(child);
  // at() relies on ascending order.
  std::sort(out.begin(), out.end());
  return out;
}

// Picks the element at the truncated index, without interpolation: for 400 samples, q 0.9 gives
// 359.1 and so index 359. An empty list gives 0.
double at(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return at(v, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  // Options come in name and value pairs. Unknown names are skipped with their value, and a last
  // name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--megabytes") s.megabytes = std::atoll(argv[i + 1]);
    else if (k == "--rounds") s.rounds = std::atoi(argv[i + 1]);
    else if (k == "--keystrokes") s.keystrokes = std::atoi(argv[i + 1]);
    else if (k == "--relay") s.relay = argv[i + 1];
    else if (k == "--agent") s.agent = argv[i + 1];
  }
  char tmpl[] = "/tmp/relay-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl has to be a writable array.
  s.root = ::mkdtemp(tmpl);
  std::filesystem::create_directories(s.root / "bin");
  std::filesystem::create_directories(s.root / "data");
  // Has to follow option parsing, since --agent may change the source.
  std::filesystem::copy_file(s.agent, s.root / "bin" / "claude");
  s.agent = (s.root / "bin" / "claude").string();

  const long long bytes = s.megabytes * 1000 * 1000;
  std::printf("relay bench: %lld MB of agent output, %d rounds; %d keystrokes\n\n", s.megabytes, s.rounds, s.keystrokes);

  std::vector<double> secs[3];
  for (int r = 0; r < s.rounds; ++r) {
    // Taking the routes in turn within each round spreads a drift in machine load over all three.
    for (Via via : {Via::Direct, Via::Script, Via::Relay}) {
      long long got = 0;
      double t = throughput_run(s, via, bytes, got);
      if (got < bytes) std::fprintf(stderr, "%s: only %lld of %lld bytes arrived\n", name(via), got, bytes);
      secs[static_cast<int>(via)].push_back(t);
    }
  }
  double relay_t = median(secs[0]), script_t = median(secs[1]), direct_t = median(secs[2]);
  auto mbps = [&](double t) { return static_cast<double>(bytes) / 1e6 / t; };
  std::printf("throughput (median of %d)\n", s.rounds);
  std::printf("  direct  %8.1f MB/s  %6.3f s\n", mbps(direct_t), direct_t);
  std::printf("  script  %8.1f MB/s  %6.3f s   (reference)\n", mbps(script_t), script_t);
  std::printf("  relay   %8.1f MB/s  %6.3f s\n", mbps(relay_t), relay_t);
  // All routes carry the same bytes, so the throughput ratio is the inverse ratio of times: script
  // 0.5 s and relay 1.0 s give 0.50.
  std::printf("  relay throughput / script throughput = %.2f\n", script_t / relay_t);
  std::printf("  relay throughput / direct throughput = %.2f\n\n", direct_t / relay_t);

  auto direct_l = latency_run(s, Via::Direct);
  auto script_l = latency_run(s, Via::Script);
  auto relay_l = latency_run(s, Via::Relay);
  std::printf("keystroke round trip, microseconds (median / p90 / p99)\n");
  for (auto [label, v] : {std::pair{"direct", &direct_l}, std::pair{"script", &script_l}, std::pair{"relay", &relay_l}}) {
    std::printf("  %-6s  %8.1f  %8.1f  %8.1f\n", label, at(*v, 0.5), at(*v, 0.9), at(*v, 0.99));
  }
  std::printf("  relay adds %.1f us per keystroke over direct (script adds %.1f us); relay / script round trip = %.2f\n",
              at(relay_l, 0.5) - at(direct_l, 0.5), at(script_l, 0.5) - at(direct_l, 0.5),
              at(relay_l, 0.5) / at(script_l, 0.5));

  std::error_code ec;
  // The error_code overload keeps a failed clean-up from throwing after the figures are printed.
  std::filesystem::remove_all(s.root, ec);
  return 0;
}
