/*
 * Keeps the process-wide reporter for fatal errors and ties session deregistration to it. After
 * install_panic_hook, both report_fatal and std::terminate deregister the session first and then
 * pass control to whatever was installed before. The reporter and the previous terminate handler
 * share one mutex, which is released before either is called.
 */
#include "fatal.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "output.hpp"
#include "session.hpp"

namespace relay {

namespace {

void default_reporter(std::string_view where, std::string_view what) {
  std::string line = "talvenquirrel: internal error in ";
  line.append(where).append(": ").append(what).append("\n");
  write_stderr(line);
}

struct Hooks {
  std::mutex mutex;
  FatalReporter reporter = default_reporter;
  std::terminate_handler previous_terminate = nullptr;
};

// Never destroyed: detached threads may report while the process ends.
Hooks& hooks() {
  static Hooks* h = new Hooks();
  return *h;
}

void deregister_quietly() noexcept {
  try {
    deregister_global_session();
  } catch (...) {
  }
}

[[noreturn]] void on_terminate() noexcept {
  deregister_quietly();
  std::terminate_handler previous;
  {
    std::lock_guard lock(hooks().mutex);
    previous = hooks().previous_terminate;
  }
  if (previous != nullptr) previous();
  std::abort();
}

}  // namespace

FatalReporter set_fatal_reporter(FatalReporter reporter) {
  std::lock_guard lock(hooks().mutex);
  // An empty reporter is accepted; report_fatal then does nothing.
  return std::exchange(hooks().reporter, std::move(reporter));
}

void install_panic_hook() {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  // The old reporter is copied into the closure, since `h.reporter` is about to be replaced by
  // that closure. An empty one falls back to the default, so the wrapped call has a target.
  FatalReporter previous = h.reporter ? h.reporter : FatalReporter(default_reporter);
  h.reporter = [previous](std::string_view where, std::string_view what) {
    deregister_quietly();
    previous(where, what);
  };
  std::terminate_handler old = std::set_terminate(on_terminate);
  // On a second installation the old handler is on_terminate itself. Storing it would make
  // on_terminate call itself without end.
  if (old != on_terminate) h.previous_terminate = old;
}

void report_fatal(std::string_view where, std::string_view what) noexcept {
  try {
    // The call is made on a copy, outside the lock: a reporter that calls set_fatal_reporter would
    // otherwise lock the same mutex twice.
    FatalReporter reporter;
    {
      std::lock_guard lock(hooks().mutex);
      reporter = hooks().reporter;
    }
    if (reporter) reporter(where, what);
  } catch (...) {
    write_stderr("talvenquirrel: internal error while reporting an internal error\n");
  }
}

}  // namespace relay
