// Where the time of one push goes, between the stand-in sending the frame
// and the window mapped: timestamps taken in the shell's own process (every
// page message as the UI thread receives it, GTK's map of the window) and in
// the page (the frame parsed, the view's commit), the page's clock mapped
// onto CLOCK_MONOTONIC through messages that carry it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hud_view_harness.hpp"

namespace hud_bench {

using hud_e2e::Json;

struct NativeMark {
  double at_ms;
  std::string window;  // the label of the window whose page sent it, or of the window mapped
  std::string what;    // the command, or "gtk map"
};

// Hooks into the shell's UI thread: every script message of the windows'
// pages and every GTK map of their windows, stamped as they happen.
class NativeProbe {
 public:
  // Installs the hooks (on the UI thread); labels name the windows watched.
  void install(hud_e2e::ShellWindows& shell, const std::vector<std::string>& labels);
  std::vector<NativeMark> marks_between(double from_ms, double to_ms);
  // The smallest (native receipt - page clock) of the clock messages a page sent: the page clock's offset.
  double page_clock_offset(const std::string& label);
  void clear();

 private:
  friend struct ProbeHooks;
  void add(NativeMark mark, const std::optional<double>& page_clock);
  std::mutex mutex_;
  std::vector<NativeMark> marks_;
  std::map<std::string, double> offsets_;
  std::map<const void*, std::string> managers_;  // user content manager -> label
  std::map<const void*, std::string> windows_;   // GtkWindow -> label
};

// The page-side probes: the frame of a type parsed, and the view's
// presentation committed (hud-root's data-presentation), on the page's clock.
const char* page_probe_script();
// Sends clock messages from the page, for NativeProbe::page_clock_offset.
const char* page_clock_script();

// One stage's figures over the dictations.
struct Stage {
  std::string name;
  std::vector<double> ms;
};

void print_stages(const char* title, const std::vector<Stage>& stages);

}  // namespace hud_bench
