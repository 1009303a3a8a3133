// HUD latency: stand-in frame to HUD window mapped and painted, p50 and p95
// over a number of dictations, against a minimal page in the same run; plus
// the round trip of one native command from the HUD's page.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "breakdown.hpp"
#include "hud_view_harness.hpp"
#include "xsession.hpp"

namespace {

using namespace hud_e2e;

// All zeros with n at 0 stands for no samples.
struct Stats {
  double p50 = 0, p95 = 0, min = 0, max = 0;
  std::size_t n = 0;
};

Stats stats(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank without interpolating: for 60 samples p50 is index 30 (29.5 + 0.5)
  // and p95 is index 56 (56.05 + 0.5, cut down). The min keeps the index inside the vector.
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
  // The ratios are printed only against a reference with positive figures, which also keeps an
  // empty reference from dividing by zero. A p50 of 30 ms against 20 ms prints x1.50.
  if (ref && ref->p50 > 0 && ref->p95 > 0) std::printf("   x%.2f / x%.2f", s.p50 / ref->p50, s.p95 / ref->p95);
  std::printf("\n");
}

// The last frame of a type (and phase) sent at or after `after`.
std::optional<double> sent_at(Standin& standin, const std::string& type, const std::string& phase, double after) {
  // No early exit: a later match overwrites an earlier one. A frame without the field compares as
  // JSON null, which equals no string, and an empty phase accepts any.
  std::optional<double> at;
  for (const auto& f : standin.sent_frames()) {
    const double t = f["mono_ms"].get<double>();
    if (t >= after && f.value("type", Json()) == type && (phase.empty() || f.value("phase", Json()) == phase)) at = t;
  }
  return at;
}

// What one show went through, for the breakdown.
struct Show {
  double sent = 0;
  double mapped = 0;
  // Stays 0 when no damage event was seen; the breakdown then leaves out its last stage.
  double painted = 0;
  std::vector<hud_bench::NativeMark> marks;  // the window's page messages and its GTK map, sent .. mapped
};

// The page's recorded times, mapped onto the monotonic clock.
std::vector<double> page_times(const Json& list, double offset) {
  std::vector<double> out;
  if (list.is_array())
    for (const auto& t : list)
      if (t.is_number()) out.push_back(t.get<double>() + offset);
  return out;
}

// Takes the first match in list order, so the times must be ascending, as the page records them.
// If the clock offset was NaN no time matches and the result is empty.
std::optional<double> first_at_or_after(const std::vector<double>& times, double at) {
  for (double t : times)
    if (t >= at) return t;
  return std::nullopt;
}

// Stages of the shows whose page messages came in the most common order.
void print_breakdown(const char* title, const std::vector<Show>& shows, const std::string& label, const std::vector<double>& parsed,
                     const std::vector<std::pair<double, std::string>>& commits) {
  // Each show is reduced to a signature of its marks, such as "a;b;gtk map;", and shows are
  // counted per signature. Medians per stage only mean something when position i is the same step
  // in every show, hence the single order kept below.
  std::map<std::string, int> orders;
  auto order_of = [&](const Show& s) {
    std::string o;
    for (const auto& m : s.marks)
      if (m.window == label) o += m.what + ";";
    return o;
  };
  for (const auto& s : shows) orders[order_of(s)]++;
  std::string common;
  int most = 0;
  // The strict comparison settles a tie in favour of the signature that sorts first.
  for (const auto& [o, n] : orders)
    if (n > most) most = n, common = o;
  std::vector<hud_bench::Stage> stages;
  // The stage at position i is created on first use and keeps the name given by the first show
  // that reaches it. The returned reference must be used at once, since a later call may resize
  // the vector and move the stages.
  auto stage = [&](std::size_t i, const std::string& name) -> std::vector<double>& {
    if (stages.size() <= i) stages.resize(i + 1);
    if (stages[i].name.empty()) stages[i].name = name;
    return stages[i].ms;
  };
  // Every stage is the gap from the previous step, carried in prev, so up to the map the stages of
  // one show add up to its whole latency. Sent at 100, parsed at 103, GTK map at 110 and X map at
  // 112 give 3, 7 and 2, together 12.
  for (const auto& s : shows) {
    if (order_of(s) != common) continue;
    std::size_t i = 0;
    double prev = s.sent;
    std::string prev_name = "frame sent";
    // The page's clock is mapped through the smallest message delay, so it runs a little late: 1 ms of grace.
    if (auto p = first_at_or_after(parsed, s.sent - 1.0)) {
      stage(i++, "frame sent -> parsed in the page").push_back(*p - prev);
      prev = *p;
      prev_name = "parsed";
      for (const auto& [t, what] : commits) {
        // Commits from before this show's parse belong to earlier shows, and "hidden" is not the
        // view appearing; the first one left ends the stage.
        if (t < *p || what == "hidden") continue;
        stage(i++, "parsed -> view committed (validation, reducer, React)").push_back(t - prev);
        prev = t;
        prev_name = "committed";
        break;
      }
    }
    for (const auto& m : s.marks) {
      if (m.window != label) continue;
      std::string name = prev_name + " -> " + (m.what == "gtk map" ? "GTK map" : m.what + " received");
      stage(i++, name).push_back(m.at_ms - prev);
      prev = m.at_ms;
      prev_name = m.what == "gtk map" ? "GTK map" : m.what;
    }
    stage(i++, prev_name + " -> X MapNotify").push_back(s.mapped - prev);
    if (s.painted > 0) stage(i++, "X MapNotify -> first damage").push_back(s.painted - s.mapped);
  }
  // Each mark adds one semicolon to the signature, and the GTK map is not a page message, so one
  // is taken off when it is present: "a;b;gtk map;" counts as 3 - 1 = 2.
  std::string head = std::string(title) + " (" + std::to_string(most) + " of " + std::to_string(shows.size()) +
                     " shows in this order; page messages: " + std::to_string(std::count(common.begin(), common.end(), ';') -
                                                                                 (common.find("gtk map") != std::string::npos)) +
                     ")";
  hud_bench::print_stages(head.c_str(), stages);
  if (orders.size() > 1) {
    std::printf("  other orders:\n");
    for (const auto& [o, n] : orders)
      if (o != common) std::printf("    %2d x %s\n", n, o.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int dictations = 60;
  bool breakdown = false;
  for (int i = 1; i < argc; ++i) {
    // The value is read without advancing i, so the next turn looks at it as an option too and a
    // number matches none. Text that is no number gives 0, which becomes 1 dictation.
    if (std::strcmp(argv[i], "--dictations") == 0 && i + 1 < argc) dictations = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--breakdown") == 0) breakdown = true;
  }
  // The last argument 0 keeps a value the caller has already set. Both are set before the shell
  // starts, so that processes it launches inherit them.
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

  // Set inside the callback and returned at the end, because the callback itself can only return
  // early.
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
    // Both watches are made before the first round and serve all of them; each wait names the time
    // from which an event counts.
    XWatch hud_watch(hud);
    XWatch guide_watch(guide);
    hud_bench::NativeProbe probe;
    std::vector<Show> ref_shows, hud_shows;
    if (breakdown) {
      // The hooks must be in place before the clock scripts run, or their messages would give no
      // offset.
      probe.install(shell, {"hud", "snap-guide"});
      (void)shell.eval("hud", hud_bench::page_probe_script(), {{"match", Json::array({"\"dictation.state\"", "\"phase\":\"recording\""})}});
      (void)shell.eval("snap-guide", hud_bench::page_probe_script(), {{"match", Json::array({"\"bench.show\""})}});
      for (const char* label : {"hud", "snap-guide"}) (void)shell.eval(label, hud_bench::page_clock_script(), nullptr, 30s);
    }
    // A show without a map has no end for its stages and is dropped. The marks are copied now
    // because the probe is cleared at the end of the round.
    auto record = [&](std::vector<Show>& shows, double sent, std::optional<double> mapped, std::optional<double> painted) {
      if (!breakdown || !mapped) return;
      shows.push_back({sent, *mapped, painted.value_or(0), probe.marks_between(sent, *mapped)});
    };

    std::vector<double> ref_map, ref_paint, hud_map, hud_paint, hide_after_idle;
    auto frame = [&](const char* type) {
      (void)standin->call("POST", "/__standin/dictation/script", {{"steps", Json::array({{{"frame", {{"type", type}}}}})}, {"wait", true}});
    };
    // Each round times the reference and then the HUD, so a slow spell of the machine tends to
    // affect both series rather than one.
    for (int i = 0; i < dictations; ++i) {
      // Reference: a frame to a window shown by a page without view logic.
      const double t0 = monotonic_ms();
      frame("bench.show");
      if (auto sent = sent_at(*standin, "bench.show", "", t0)) {
        auto m = guide_watch.wait_for(XWatch::Event::Map, *sent);
        auto d = guide_watch.wait_for(XWatch::Event::Damage, *sent);
        // A wait without an event adds no sample, so the n of mapped and painted can differ from
        // each other and from the number of rounds.
        if (m) ref_map.push_back(*m - *sent);
        if (d) ref_paint.push_back(*d - *sent);
        record(ref_shows, *sent, m, d);
      }
      // Waiting for the unmap leaves the window hidden before the next round; otherwise the next
      // show would produce no map event.
      const double t1 = monotonic_ms();
      frame("bench.hide");
      (void)guide_watch.wait_for(XWatch::Event::Unmap, t1);

      // The HUD: a shortcut dictation's "recording" to the pill on screen.
      const double t2 = monotonic_ms();
      (void)standin->call("POST", "/__standin/dictation/run", {{"origin", "push_to_talk"}});
      // The phase matters here: a dictation sends several frames of this type, and only the
      // recording one starts the clock.
      if (auto sent = sent_at(*standin, "dictation.state", "recording", t2)) {
        auto m = hud_watch.wait_for(XWatch::Event::Map, *sent);
        auto d = hud_watch.wait_for(XWatch::Event::Damage, *sent);
        if (m) hud_map.push_back(*m - *sent);
        if (d) hud_paint.push_back(*d - *sent);
        record(hud_shows, *sent, m, d);
      }
      std::this_thread::sleep_for(100ms);
      // Taken before the call, so that neither the idle frame nor the unmap can fall before the
      // time searched from.
      const double t3 = monotonic_ms();
      (void)standin->call("POST", "/__standin/dictation/complete", Json::object());
      auto unmapped = hud_watch.wait_for(XWatch::Event::Unmap, t3, 5s);
      // Needs both ends: the idle frame as start and the unmap as end. The figure includes the
      // HUD's own delay before it hides.
      if (auto idle = sent_at(*standin, "dictation.state", "idle", t3); idle && unmapped) hide_after_idle.push_back(*unmapped - *idle);
      std::this_thread::sleep_for(150ms);
      // Frames, X events and marks start empty in each round. The page traces are not reset; they
      // keep growing and are matched to shows by time afterwards.
      standin->clear_sent();
      hud_watch.clear();
      guide_watch.clear();
      probe.clear();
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
    // The last string reaches the script as args, the command to send. The result is 40 batch
    // means, so the p95 printed for it is that of the means and hides single slow calls.
    auto native = shell.eval("hud", timing, "redraw_current_window", 60s);
    auto reference = shell.eval("hud", timing, "plugin:app|name", 60s);
    // A result that is not an array, such as a failed script's, becomes an empty list and prints
    // as a row with n=0.
    auto to_vec = [](const Json& j) {
      std::vector<double> v;
      if (j.is_array())
        for (const auto& x : j) v.push_back(x.get<double>());
      return v;
    };

    std::printf("HUD latency, %d dictations (stand-in frame sent -> X event received, CLOCK_MONOTONIC)\n\n", dictations);
    // Kept by name because the HUD rows below divide by them, mapped by mapped and painted by
    // painted.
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
    if (breakdown) {
      // A second run of clock messages gives the minimum more samples to choose from, and must
      // come before the offsets are read below.
      for (const char* label : {"hud", "snap-guide"}) (void)shell.eval(label, hud_bench::page_clock_script(), nullptr, 30s);
      auto trace = [&](const char* label) { return shell.eval(label, "return window.__benchTrace || null;"); };
      const Json hud_trace = trace("hud"), ref_trace = trace("snap-guide");
      const double hud_offset = probe.page_clock_offset("hud"), ref_offset = probe.page_clock_offset("snap-guide");
      std::vector<std::pair<double, std::string>> hud_commits;
      // Each commit is a pair of page time and presentation; adding the offset puts it on the same
      // clock as the native marks, which the stage arithmetic requires.
      if (hud_trace.is_object() && hud_trace["commit"].is_array())
        for (const auto& c : hud_trace["commit"]) hud_commits.emplace_back(c[0].get<double>() + hud_offset, c[1].get<std::string>());
      std::printf("\nWhere the time goes (medians per stage; the page's clock mapped onto the shell's through its messages)\n\n");
      // No commits are passed for the reference page, so its breakdown goes from the parse
      // straight to the page's messages.
      print_breakdown("reference: minimal page", ref_shows, "snap-guide", page_times(ref_trace.value("recv", Json()), ref_offset), {});
      std::printf("\n");
      print_breakdown("HUD", hud_shows, "hud", page_times(hud_trace.value("recv", Json()), hud_offset), hud_commits);
    }
    // Each round adds at most one map sample, so the difference is the number of rounds without
    // one. It is reported only; the exit code stays 0.
    if (hud_map.size() < static_cast<std::size_t>(dictations)) {
      std::printf("\n%zu of %d dictations were not seen on screen\n", static_cast<std::size_t>(dictations) - hud_map.size(), dictations);
    }
  });
  return code;
}
