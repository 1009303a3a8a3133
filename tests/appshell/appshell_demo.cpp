// appshell-demo: the layer with the shell's own context and nothing else of
// the shell. Creates the manifest's windows (or only those named with
// --windows a,b,c), shows "main", waits until every page has loaded, then
// prints "READY pid=<pid>" and runs until its standard input closes.
// The memory bench (bench/appshell-memory) measures it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "appshell/appshell.hpp"
#include "build_app_context.hpp"

int main(int argc, char** argv) {
  std::set<std::string> only;
  // Stops one short of the end, so argv[i + 1] exists; a "--windows" with nothing after it is
  // ignored. Repeated options add up in the set, and an empty set keeps every window.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--windows") {
      std::stringstream list(argv[i + 1]);
      for (std::string label; std::getline(list, label, ',');) only.insert(label);
    }
  }
  auto ctx = build_app_context();
  if (!ctx) {
    std::fprintf(stderr, "appshell-demo: %s\n", ctx.error().message.c_str());
    return 101;
  }
  if (!only.empty()) {
    std::erase_if(ctx->windows, [&](const appshell::WindowConfig& w) { return !only.count(w.label); });
  }
  appshell::Builder builder;
  builder.setup([](appshell::App& app) -> appshell::Status {
    // "main" may have been left out by --windows; that is no error, and nothing is shown.
    if (auto main = app.handle().get_webview_window("main")) return main->show();
    return {};
  });
  auto app = builder.build(std::move(*ctx));
  if (!app) {
    std::fprintf(stderr, "appshell-demo: %s\n", app.error().message.c_str());
    return 101;
  }
  std::thread watcher;
  int code = app->run_return([&](appshell::AppHandle& handle, appshell::RunEvent& e) {
    if (e.kind != appshell::RunEvent::Kind::Ready) return;
    // The wait runs on its own thread, so the event callback returns at once. The handle is
    // captured by copy, as the thread outlives the callback.
    watcher = std::thread([handle]() {
      using namespace std::chrono_literals;
      // One deadline of 120 s for all windows together, looked at after each failed try.
      auto until = std::chrono::steady_clock::now() + 120s;
      for (const auto& w : handle.webview_windows()) {
        for (;;) {
          // A fresh promise for each try, since it can be set only once. It is shared with the
          // callback because an answer may come after the 5 s wait has given up.
          auto done = std::make_shared<std::promise<bool>>();
          auto st = w.eval_function("return document.readyState === 'complete';", nullptr,
                                    [done](appshell::Result<appshell::Json> r) { done->set_value(r.ok() && *r == true); });
          auto f = done->get_future();
          if (st && f.wait_for(5s) == std::future_status::ready && f.get()) break;
          if (std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "appshell-demo: window %s did not load\n", w.label().c_str());
            handle.exit(1);
            return;
          }
          std::this_thread::sleep_for(100ms);
        }
      }
      std::printf("READY pid=%d windows=%zu\n", static_cast<int>(::getpid()), handle.webview_windows().size());
      // Output to a pipe is buffered; without the flush the reader would not see READY while the
      // program waits below.
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      handle.exit(0);
    });
  });
  // Destroying a joinable thread would terminate the program. If Ready never came, there is no
  // thread to join.
  if (watcher.joinable()) watcher.join();
  return code;
}
