/*
 * Two GLib emission hooks stamp script messages and GTK maps, and a mutex-guarded probe keeps
 * those of the watched windows as marks. Messages that carry a page's own clock leave no mark but
 * refine that window's offset, which lets times recorded in the page be placed among the native
 * marks. Installation comes first, since a message received earlier is not seen; then the page
 * scripts run, and marks are read by time range. The printing at the end works on finished stage
 * figures and touches no probe state.
 */
#include "breakdown.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace hud_bench {

// GLib calls these hooks as plain C functions, so they are static and reach the one active probe
// through a shared pointer.
struct ProbeHooks {
  static NativeProbe* probe;

  // The time is read before any lookup or parsing, so that work does not count as message delay.
  // Returning TRUE keeps the hook connected; FALSE would remove it after one message, which is why
  // unwatched pages also return TRUE.
  static gboolean on_message(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
    const double at = hud_e2e::monotonic_ms();
    if (n < 2 || !probe) return TRUE;
    const void* manager = g_value_get_object(&values[0]);
    auto* value = JSC_VALUE(g_value_get_object(&values[1]));
    std::string label;
    {
      // The lock covers only the lookup: add() takes the same non-recursive mutex, so holding it
      // until then would deadlock.
      std::lock_guard lock(probe->mutex_);
      auto it = probe->managers_.find(manager);
      if (it == probe->managers_.end()) return TRUE;
      label = it->second;
    }
    std::string what = "?";
    std::optional<double> page_clock;
    if (value && jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      Json m = Json::parse(text ? text : "", nullptr, false);
      g_free(text);
      if (m.is_object() && m.contains("cmd") && m["cmd"].is_string()) {
        what = m["cmd"].get<std::string>();
        const Json& args = m.contains("args") ? m["args"] : Json();
        if (args.is_object() && args.contains("bench_clock") && args["bench_clock"].is_number())
          page_clock = args["bench_clock"].get<double>();
        // The framework's event emits name the event: keep it.
        if (what == "plugin:event|emit" && args.is_object() && args.contains("event") && args["event"].is_string())
          what += " " + args["event"].get<std::string>();
      }
    }
    probe->add({at, label, what}, page_clock);
    return TRUE;
  }

  static gboolean on_map(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
    const double at = hud_e2e::monotonic_ms();
    if (n < 1 || !probe) return TRUE;
    const void* widget = g_value_get_object(&values[0]);
    std::string label;
    {
      std::lock_guard lock(probe->mutex_);
      auto it = probe->windows_.find(widget);
      if (it == probe->windows_.end()) return TRUE;
      label = it->second;
    }
    probe->add({at, label, "gtk map"}, std::nullopt);
    return TRUE;
  }
};

NativeProbe* ProbeHooks::probe = nullptr;

// Windows that cannot be found, or whose only child is not a web view, are skipped and produce no
// marks.
void NativeProbe::install(hud_e2e::ShellWindows& shell, const std::vector<std::string>& labels) {
  ProbeHooks::probe = this;
  shell.on_ui([&] {
    for (const auto& label : labels) {
      auto w = shell.app().get_webview_window(label);
      if (!w) continue;
      auto native = w->native_handle();
      if (!native.ok() || !native->gtk_window) continue;
      auto* window = GTK_WIDGET(native->gtk_window);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
      std::lock_guard lock(mutex_);
      windows_[window] = label;
      managers_[webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child))] = label;
    }
    // An emission hook fires for every instance of the type, so the maps filled above are what
    // limit it to the watched windows.
    g_signal_add_emission_hook(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
                               0, &ProbeHooks::on_message, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &ProbeHooks::on_map, nullptr, nullptr);
  });
}

void NativeProbe::add(NativeMark mark, const std::optional<double>& page_clock) {
  std::lock_guard lock(mutex_);
  if (page_clock) {
    // Receipt minus page clock is the true offset plus a delivery delay, so the smallest sample is
    // the closest. With receipts at 1000.8 and 1100.3 for page clocks 400 and 500, the samples are
    // 600.8 and 600.3, and 600.3 stays.
    const double offset = mark.at_ms - *page_clock;
    auto it = offsets_.find(mark.window);
    if (it == offsets_.end() || offset < it->second) offsets_[mark.window] = offset;
    return;
  }
  marks_.push_back(std::move(mark));
}

std::vector<NativeMark> NativeProbe::marks_between(double from_ms, double to_ms) {
  std::lock_guard lock(mutex_);
  std::vector<NativeMark> out;
  for (const auto& m : marks_)
    if (m.at_ms >= from_ms && m.at_ms <= to_ms) out.push_back(m);
  return out;
}

double NativeProbe::page_clock_offset(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = offsets_.find(label);
  // NaN marks a window without clock messages; added to a page time it makes later comparisons
  // false.
  return it == offsets_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

void NativeProbe::clear() {
  std::lock_guard lock(mutex_);
  // Offsets and watched windows survive, so clearing between rounds needs no new install.
  marks_.clear();
}

const char* page_probe_script() {
  // args: {match: [substrings a parsed text must all hold]}
  return "if (!window.__benchTrace) {"
         "  const trace = { recv: [], commit: [], last: null };"
         "  window.__benchTrace = trace;"
         "  const parse = JSON.parse;"
         "  const match = args.match;"
         "  JSON.parse = function (text, reviver) {"
         "    if (typeof text === 'string' && match.every((s) => text.includes(s))) trace.recv.push(performance.now());"
         "    return parse.call(this, text, reviver);"
         "  };"
         "  const root = document.querySelector('[data-testid=hud-root]');"
         "  if (root) new MutationObserver(() => {"
         "    const p = root.dataset.presentation;"
         "    if (p !== trace.last) { trace.last = p; trace.commit.push([performance.now(), p]); }"
         "  }).observe(root, { attributes: true, attributeFilter: ['data-presentation'] });"
         "}"
         "return true;";
}

const char* page_clock_script() {
  return "const i = window.__APPSHELL_INTERNALS__;"
         "for (let n = 0; n < 40; n++) {"
         "  await i.postMessage(JSON.stringify({ cmd: 'plugin:app|name', args: { bench_clock: performance.now() } }));"
         "  await new Promise((r) => setTimeout(r, 5));"
         "}"
         "return true;";
}

namespace {

// Nearest rank on a sorted copy: 60 values at q 0.95 give 0.95 * 59 + 0.5 = 56.55, so index 56.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

void print_stages(const char* title, const std::vector<Stage>& stages) {
  std::printf("%s\n", title);
  double sum50 = 0;
  for (const auto& s : stages) {
    const double p50 = quantile(s.ms, 0.5);
    // An empty stage has a NaN median, which would otherwise turn the whole sum into NaN.
    sum50 += std::isnan(p50) ? 0 : p50;
    std::printf("  %-58s n=%3zu  p50 %7.2f  p95 %7.2f ms\n", s.name.c_str(), s.ms.size(), p50, quantile(s.ms, 0.95));
  }
  std::printf("  %-58s        sum of p50 %7.2f ms\n", "", sum50);
}

}  // namespace hud_bench
