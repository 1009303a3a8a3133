// Test support for the plugins: a running application on the headless
// backend with the plugins under test, and scratch folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appshell/testing.hpp"

namespace appshell::plugin_test {

// A fresh folder under the system's temp folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "appshell-plugin-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer, and path_ is taken only afterwards.
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    // With an error_code, remove_all reports failure without a filesystem exception, which must
    // not leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins the names only; nothing is created.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline WindowConfig window(std::string label, std::string url = "index.html") {
  WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.visible = false;
  return w;
}

// An application with `builder`'s plugins, windows "main" and "hud", every
// command in `grants` granted, and its loop running on a thread.
struct App {
  // Not owned: the backend itself is moved into the built application.
  testing::HeadlessBackend* fake = nullptr;
  std::optional<appshell::App> app;
  // Declared after app and so destroyed before it, while the application the loop was given still
  // exists.
  std::unique_ptr<testing::LoopThread> loop;

  App(Builder builder, std::set<std::string, std::less<>> grants,
      std::vector<WindowConfig> windows = {window("main"), window("hud", "/hud")}, RunHandler handler = nullptr,
      PackageInfo package = {"com.example.plugintest", "Plugin Test", "1.2.3"}) {
    auto backend = std::make_unique<testing::HeadlessBackend>();
    fake = backend.get();
    Context context = testing::test_context(std::move(windows), std::move(grants));
    context.package = std::move(package);
    auto built = builder.build_with_backend(std::move(context), std::move(backend));
    if (!built.ok()) {
      ADD_FAILURE() << built.error().message;
      // app and loop stay empty after a failed build, so handle() must not be used then.
      return;
    }
    app.emplace(std::move(*built));
    loop = std::make_unique<testing::LoopThread>(*app, std::move(handler));
  }

  AppHandle handle() { return app->handle(); }

  testing::Reply call(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    return fake->call(label, cmd, args);
  }
};

// A file that cannot be opened gives "", the same as an empty one; use exists() to tell them
// apart.
inline std::string read_text(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The final chmod sets the exact mode, whatever the umask took away or an existing file had.
inline void write_text(const std::string& path, const std::string& text, mode_t mode = 0644) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ::chmod(path.c_str(), mode);
}

inline bool exists(const std::string& path) {
  // lstat looks at the link itself, so a symbolic link counts even when its target is gone.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace appshell::plugin_test
