// talvenquirrel_cli: runs Claude Code or Codex behind a pseudo-terminal and
// types the replies dictated for it. See entry.hpp for the start-up order.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "console.hpp"
#include "entry.hpp"
#include "fatal.hpp"
#include "session.hpp"

namespace {

constexpr int kFatalStatus = 101;

void fatal_on_main(const char* what) noexcept {
  // Deregister first (the hook would), then put the terminal back so that
  // the report is readable, then report.
  try {
    relay::deregister_global_session();
  } catch (...) {
  }
  relay::restore_console_mode();
  relay::report_fatal("main", what);
}

}  // namespace

int main(int argc, char** argv) {
  relay::install_panic_hook();
  int status;
  try {
    status = relay::relay_main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    fatal_on_main(e.what());
    status = kFatalStatus;
  } catch (...) {
    fatal_on_main("unknown exception");
    status = kFatalStatus;
  }
  // Detached threads may still be blocked in reads or requests: end the
  // process without running static destructors under them.
  std::fflush(nullptr);
  ::_exit(status);
}
