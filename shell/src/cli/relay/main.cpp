// talvenquirrel_cli: runs Claude Code or Codex behind a pseudo-terminal and
// types the replies dictated for it. See entry.hpp for the start-up order.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "console.hpp"
#include "entry.hpp"
#include "fatal.hpp"
#include "platform/current_process.hpp"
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

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  relay::install_panic_hook();
  int status;
  try {
#ifdef _WIN32
    // Split from the wide command line by the system's rules, nothing lost
    // (the narrow argv is in the ANSI code page).
    std::vector<std::string> args = platform::current_arguments();
    if (!args.empty()) args.erase(args.begin());
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    status = relay::relay_main(args);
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
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(status));
#else
  ::_exit(status);
#endif
}
