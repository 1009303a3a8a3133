// A minimal application with the single-instance and process plugins,
// started by the tests as first and second instances. The runtime folder
// comes from APPSHELL_PROBE_RUNTIME_DIR.
//
// A first instance prints "ready", then one line per handover
// ("handover <argv as JSON> cwd=<folder> main_thread=<0|1>"), and exits 0
// after APPSHELL_PROBE_EXPECT handovers (default 1). A second start ends in
// the plugin's init: it never prints "ready".
//
// With APPSHELL_PROBE_RESTART_LOG set, a first instance appends
// "start <pid>" to that file; the first of all then asks, as its page, for
// "plugin:process|restart" and leaves through App::run, and the program it
// starts again ends at once.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "appshell/plugins/process.hpp"
#include "appshell/plugins/single_instance.hpp"
#include "appshell/testing.hpp"

int main() {
  using namespace appshell;
  const char* dir = std::getenv("APPSHELL_PROBE_RUNTIME_DIR");
  const char* expect_env = std::getenv("APPSHELL_PROBE_EXPECT");
  const char* restart_log = std::getenv("APPSHELL_PROBE_RESTART_LOG");
  const int expect = expect_env ? std::atoi(expect_env) : 1;
  int received = 0;

  plugins::single_instance::Options options;
  options.runtime_dir = dir ? dir : "";
  Builder builder;
  builder.plugin(plugins::single_instance::init(
      [&received, expect](AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        std::printf("handover %s cwd=%s main_thread=%d\n", Json(argv).dump().c_str(), cwd.c_str(),
                    app.on_main_thread() ? 1 : 0);
        std::fflush(stdout);
        if (++received >= expect) app.exit(0);
      },
      options));
  builder.plugin(plugins::process::init());
  WindowConfig main_window;
  main_window.label = "main";
  main_window.visible = false;
  auto backend = std::make_unique<testing::HeadlessBackend>();
  auto* fake = backend.get();
  auto built = builder.build_with_backend(testing::test_context({main_window}, {"process|restart"}), std::move(backend));
  if (!built.ok()) {
    std::fprintf(stderr, "error while building appshell application: %s\n", built.error().message.c_str());
    return 101;
  }
  if (restart_log) {
    std::string before;
    {
      std::ifstream in(restart_log);
      std::getline(in, before);
    }
    std::ofstream(restart_log, std::ios::app) << "start " << ::getpid() << "\n";
    if (!before.empty()) return 0;  // started again: done
    built->run([fake](AppHandle&, RunEvent& event) {
      if (event.kind == RunEvent::Kind::Ready) (void)fake->post("main", "plugin:process|restart");
    });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return built->run_return(nullptr);
}
