/*
 * Puts questions to a window's page from a test thread and blocks until the answer arrives through
 * the event loop on the main thread. The helpers that wait for a state rest on eval_in_page and
 * ask again after 50 ms until the page gives the wanted answer or the time is up. run_with_driver
 * supplies the second thread. ScratchDirs changes the process environment, so it has to exist
 * before the web views start.
 */
#include "page_driver.hpp"

#include <stdlib.h>

#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace tq_test {

ScratchDirs::ScratchDirs(const std::string& prefix) {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string;
  // it then holds the real folder name.
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = tmpl;
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus under the test display
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  std::filesystem::create_directories(root_ / "cache");
  std::filesystem::create_directories(root_ / "run");
  // The XDG rules want the runtime folder open to its owner alone (mode 0700), whatever the umask
  // gave it.
  std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
}

ScratchDirs::~ScratchDirs() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

appshell::Result<appshell::Json> eval_in_page(const appshell::WebviewWindow& window, const std::string& body,
                                              appshell::Json args, std::chrono::milliseconds limit) {
  // The callback shares ownership of the promise: after a timeout this function has returned, and
  // a late answer still needs somewhere to go.
  auto done = std::make_shared<std::promise<appshell::Result<appshell::Json>>>();
  auto result = done->get_future();
  auto sent = window.eval_function(body, std::move(args),
                                   [done](appshell::Result<appshell::Json> r) { done->set_value(std::move(r)); });
  if (!sent) return sent.error();
  if (result.wait_for(limit) != std::future_status::ready) return appshell::Error("no answer from the page");
  return result.get();
}

bool wait_for_answer(const appshell::WebviewWindow& window, const std::string& body, const appshell::Json& expected,
                     std::chrono::milliseconds limit, const appshell::Json& args) {
  const auto until = std::chrono::steady_clock::now() + limit;
  appshell::Json last;
  for (;;) {
    // The clock is read after the question, so the page is asked at least once. One question may
    // take 15 s, so with a limit of 20 s a question begun at 19 s can stretch the wait to about 34
    // s.
    auto r = eval_in_page(window, body, args);
    if (r.ok() && *r == expected) return true;
    if (r.ok()) last = *r;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "waited for " << body << " == " << expected.dump() << ", last " << last.dump();
  return false;
}

appshell::Result<appshell::Json> call_from_page(const appshell::WebviewWindow& window, const std::string& command,
                                                appshell::Json args) {
  return eval_in_page(window,
                      "const i = window.__APPSHELL_INTERNALS__;"
                      "return JSON.parse(await i.postMessage(JSON.stringify({cmd: args.cmd, args: args.args})));",
                      appshell::Json{{"cmd", command}, {"args", std::move(args)}});
}

bool wait_for_bridge(const appshell::WebviewWindow& window, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto r = eval_in_page(window,
                          "return typeof window.__APPSHELL_INTERNALS__ === 'object' && document.readyState === 'complete';");
    if (r.ok() && *r == true) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool reload_page(const appshell::WebviewWindow& window, std::chrono::milliseconds limit) {
  // The reload is put off with setTimeout so that this call can answer before its document goes
  // away.
  auto marked = eval_in_page(window, "window.__tqOldDocument = true; setTimeout(() => location.reload(), 0); return true;");
  if (!marked.ok()) return false;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A question asked while the old document goes may never be answered:
    // each waits briefly, and is asked again.
    auto r = eval_in_page(window,
                          "return window.__tqOldDocument !== true && typeof window.__APPSHELL_INTERNALS__ === 'object'"
                          " && document.readyState === 'complete';",
                          nullptr, std::chrono::seconds(2));
    if (r.ok() && *r == true) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int run_with_driver(appshell::App& app, const std::function<void(appshell::AppHandle&)>& driver) {
  std::thread thread;
  const int code = app.run_return([&](appshell::AppHandle& handle, appshell::RunEvent& e) {
    // The joinable check keeps a repeated Ready event from starting a second driver.
    if (e.kind != appshell::RunEvent::Kind::Ready || thread.joinable()) return;
    // The handle is copied into the thread, while driver is held by reference; that works because
    // the join below comes before this function returns.
    thread = std::thread([handle, &driver]() mutable {
      driver(handle);
      handle.exit(0);
    });
  });
  // If the loop ended without a Ready event, no thread was started and there is nothing to join.
  if (thread.joinable()) thread.join();
  return code;
}

}  // namespace tq_test
