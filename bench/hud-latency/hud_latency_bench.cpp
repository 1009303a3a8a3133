// HUD latency: stand-in frame to HUD window mapped and painted, p50 and p95
// over a number of dictations, against a minimal page in the same run; plus
// the round trip of one native command from the HUD's page.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hud_view_harness.hpp"
#include "xsession.hpp"

namespace {

using namespace hud_e2e;

struct Stats {
  double p50 = 0, p95 = 0, min = 0, max = 0;
  std::size_t n = 0;
};

Stats stats(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))]; };
  s.p50 = at(0.5);
  s.p95 = at(0.95);
  s.min = v.front();
  s.max = v.back();
  s.n = v.size();
  return s;
}

void row(const char* name, const Stats& s, const Stats* ref) {
  std::printf("%-40s n=%3zu  p50 %7.2f ms  p95 %7.2f ms  min %6.2f  max %6.2f", name, s.n, s.p50, s.p95, s.min, s.max);
  if (ref && ref->p50 > 0 && ref->p95 > 0) std::printf("   x%.2f / x%.2f", s.p50 / ref->p50, s.p95 / ref->p95);
  std::printf("\n");
}

// The last frame of a type (and phase) sent at or after `after`.
std::optional<double> sent_at(Standin& standin, const std::string& type, const std::string& phase, double after) {
  std::optional<double> at;
  for (const auto& f : standin.sent_frames()) {
    const double t = f["mono_ms"].get<double>();
    if (t >= after && f.value("type", Json()) == type && (phase.empty() || f.value("phase", Json()) == phase)) at = t;
  }
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  int dictations = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--dictations") == 0) dictations = std::max(1, std::atoi(argv[i + 1]));
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  std::string why;
  auto session = tq_test::XSession::start(&why);
  if (!session) {
    std::fprintf(stderr, "no display: %s\n", why.c_str());
    return 1;
  }
  auto standin = Standin::start(TQ_STANDIN_MAIN, &why);
  if (!standin) {
    std::fprintf(stderr, "no stand-in engine: %s\n", why.c_str());
    return 1;
  }
  (void)standin->call("PUT", "/__standin/state", {{"eula_state", "ready"}});
  // No level or preview stream: the frames timed are the lifecycle's alone.
  (void)standin->call("PUT", "/__standin/dictation/config", {{"level_interval_ms", 0}, {"processing_ms", 50}});

  int code = 0;
  run_shell([&](ShellWindows& shell) {
    if (!wait_hud_ready(shell)) {
      std::fprintf(stderr, "the HUD's page did not start\n");
      code = 1;
      return;
    }
    // The reference page: shows its window on "bench.show", hides it on "bench.hide".
    shell.eval("snap-guide",
               "const ws = new WebSocket('ws://localhost:38420/ws');"
               "const call = (cmd) => window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd, args: {label: 'snap-guide'}}));"
               "ws.onmessage = (e) => { const m = JSON.parse(e.data);"
               "  if (m.type === 'bench.show') call('plugin:window|show');"
               "  if (m.type === 'bench.hide') call('plugin:window|hide'); };"
               "await new Promise((r) => ws.addEventListener('open', r, { once: true }));"
               "return null;");
    std::this_thread::sleep_for(1s);
    const std::uint64_t hud = shell.xid("hud");
    const std::uint64_t guide = shell.xid("snap-guide");
    XWatch hud_watch(hud);
    XWatch guide_watch(guide);

    std::vector<double> ref_map, ref_paint, hud_map, hud_paint, hide_after_idle;
    auto frame = [&](const char* type) {
      (void)standin->call("POST", "/__standin/dictation/script", {{"steps", Json::array({{{"frame", {{"type", type}}}}})}, {"wait", true}});
    };
    for (int i = 0; i < dictations; ++i) {
      // Reference: a frame to a window shown by a page without view logic.
      const double t0 = monotonic_ms();
      frame("bench.show");
      if (auto sent = sent_at(*standin, "bench.show", "", t0)) {
        if (auto m = guide_watch.wait_for(XWatch::Event::Map, *sent)) ref_map.push_back(*m - *sent);
        if (auto d = guide_watch.wait_for(XWatch::Event::Damage, *sent)) ref_paint.push_back(*d - *sent);
      }
      const double t1 = monotonic_ms();
      frame("bench.hide");
      (void)guide_watch.wait_for(XWatch::Event::Unmap, t1);

      // The HUD: a shortcut dictation's "recording" to the pill on screen.
      const double t2 = monotonic_ms();
      (void)standin->call("POST", "/__standin/dictation/run", {{"origin", "push_to_talk"}});
      if (auto sent = sent_at(*standin, "dictation.state", "recording", t2)) {
        if (auto m = hud_watch.wait_for(XWatch::Event::Map, *sent)) hud_map.push_back(*m - *sent);
        if (auto d = hud_watch.wait_for(XWatch::Event::Damage, *sent)) hud_paint.push_back(*d - *sent);
      }
      std::this_thread::sleep_for(100ms);
      const double t3 = monotonic_ms();
      (void)standin->call("POST", "/__standin/dictation/complete", Json::object());
      auto unmapped = hud_watch.wait_for(XWatch::Event::Unmap, t3, 5s);
      if (auto idle = sent_at(*standin, "dictation.state", "idle", t3); idle && unmapped) hide_after_idle.push_back(*unmapped - *idle);
      std::this_thread::sleep_for(150ms);
      standin->clear_sent();
      hud_watch.clear();
      guide_watch.clear();
    }

    // One native command from the HUD's page, against a framework command that does nothing: the
    // page's clock is coarse, so each figure is the mean of a batch of 25 calls made one after another.
    const char* timing =
        "const send = (cmd) => window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify({cmd, args: {}}));"
        "const means = [];"
        "for (let b = 0; b < 40; b++) { const t = performance.now();"
        "  for (let i = 0; i < 25; i++) await send(args);"
        "  means.push((performance.now() - t) / 25); }"
        "return means;";
    auto native = shell.eval("hud", timing, "redraw_current_window", 60s);
    auto reference = shell.eval("hud", timing, "plugin:app|name", 60s);
    auto to_vec = [](const Json& j) {
      std::vector<double> v;
      if (j.is_array())
        for (const auto& x : j) v.push_back(x.get<double>());
      return v;
    };

    std::printf("HUD latency, %d dictations (stand-in frame sent -> X event received, CLOCK_MONOTONIC)\n\n", dictations);
    const Stats rm = stats(ref_map), rp = stats(ref_paint);
    row("reference: minimal page, mapped", rm, nullptr);
    row("reference: minimal page, painted", rp, nullptr);
    row("HUD \"dictation.state\" -> mapped", stats(hud_map), &rm);
    row("HUD \"dictation.state\" -> painted", stats(hud_paint), &rp);
    row("HUD idle -> unmapped (delay 300)", stats(hide_after_idle), nullptr);
    std::printf("\n");
    const Stats rc = stats(to_vec(reference));
    row("reference: plugin:app|name (batch means)", rc, nullptr);
    row("redraw_current_window (batch means)", stats(to_vec(native)), &rc);
    if (hud_map.size() < static_cast<std::size_t>(dictations)) {
      std::printf("\n%zu of %d dictations were not seen on screen\n", static_cast<std::size_t>(dictations) - hud_map.size(), dictations);
    }
  });
  return code;
}
