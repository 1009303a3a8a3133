// Test support: driving the pages of real windows from a test thread while the
// event loop runs on the main thread, and a private scratch folder for the web
// views of one test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "appshell/appshell.hpp"

namespace tq_test {

// A fresh folder under /tmp holding the web views' data, cache and runtime
// folders (XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR point into it while
// it lives); removed with everything in it at the end.
class ScratchDirs {
 public:
  explicit ScratchDirs(const std::string& prefix);
  ~ScratchDirs();
  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Runs a function body in the window's page (its argument as `args`; it may
// await) and waits up to `limit` for its JSON result.
appshell::Result<appshell::Json> eval_in_page(const appshell::WebviewWindow& window, const std::string& body,
                                              appshell::Json args = nullptr,
                                              std::chrono::milliseconds limit = std::chrono::seconds(15));

// Runs a function body in the window's page (as eval_in_page) until it
// answers `expected`, for up to `limit`; when it does not, adds a test
// failure that names the body, the expected and the last answer.
bool wait_for_answer(const appshell::WebviewWindow& window, const std::string& body, const appshell::Json& expected,
                     std::chrono::milliseconds limit = std::chrono::seconds(20), const appshell::Json& args = nullptr);

// Sends a command from the window's page through the bridge, as the page-side
// API sends it; the reply envelope ({ok, value} or {ok: false, error}).
appshell::Result<appshell::Json> call_from_page(const appshell::WebviewWindow& window, const std::string& command,
                                                appshell::Json args = appshell::Json::object());

// Waits until the window's page has its bridge and has finished loading;
// false when it does not within `limit`.
bool wait_for_bridge(const appshell::WebviewWindow& window,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Reloads the window's page and waits until the new document has its bridge
// and has finished loading (the old one is told apart by a mark it carries,
// so an answer from it before the reload begins does not count); false when
// that does not happen within `limit`.
bool reload_page(const appshell::WebviewWindow& window, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs the application's loop on this thread and, once it is ready, `driver`
// on a second thread; the application exits (code 0) when `driver` returns.
// The loop's exit code.
int run_with_driver(appshell::App& app, const std::function<void(appshell::AppHandle&)>& driver);

}  // namespace tq_test
