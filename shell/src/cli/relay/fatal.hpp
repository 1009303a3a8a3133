// Fatal internal errors: an exception that escapes a thread's work, or one
// that reaches std::terminate. The hook first deregisters the session kept
// in the process-wide slot (at most one second of network wait), then hands
// the report to the reporter that was installed before it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace relay {

using FatalReporter = std::function<void(std::string_view where, std::string_view what)>;

// Replaces the reporter; returns the previous one. The initial reporter
// writes "talvenquirrel: internal error in <where>: <what>" to stderr.
FatalReporter set_fatal_reporter(FatalReporter reporter);

// Installs the hook over the current reporter (and over std::terminate's
// handler), keeping the previous ones and calling them afterwards.
void install_panic_hook();

// Runs the current reporter. Never throws.
void report_fatal(std::string_view where, std::string_view what) noexcept;

// Runs `body`; an exception that escapes it is reported as a fatal internal
// error of thread `name`, and ends only that thread.
template <typename F>
void run_guarded(std::string_view name, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    report_fatal(name, e.what());
  } catch (...) {
    report_fatal(name, "unknown exception");
  }
}

// Starts a detached thread running `body` guarded. Throws std::system_error
// when the thread cannot be started (a fatal error of the caller).
template <typename F>
void spawn_detached(std::string name, F body) {
  std::thread([name = std::move(name), body = std::move(body)]() mutable { run_guarded(name, body); }).detach();
}

}  // namespace relay
