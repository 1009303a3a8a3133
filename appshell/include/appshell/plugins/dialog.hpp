// The dialogs plugin ("dialog"): the user picks files or a folder to open, or
// a place to save.
//
// Commands:
//   open {options: {title?, filters?: [{name, extensions}], defaultPath?,
//                   multiple?, directory?}}      → path, [paths] (multiple) or null
//   save {options: {title?, filters?, defaultPath?}} → path or null
// A path that the save dialog returns is granted to the files plugin for the
// rest of the run (fs::SaveGrants). `message` is refused as not supported.
//
// The dialogs themselves come from a backend: the platform's native file
// chooser, or `ScriptedDialogs`, which answers from a script (tests of code
// that opens dialogs).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appshell/app.hpp"

namespace appshell::plugins::dialog {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches any file
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct OpenRequest {
  std::optional<std::string> title;
  std::vector<Filter> filters;
  std::optional<std::string> default_path;  // a folder, or a file to preselect
  bool multiple = false;
  bool directory = false;
};

struct SaveRequest {
  std::optional<std::string> title;
  std::vector<Filter> filters;
  std::optional<std::string> default_path;  // a file name, or a full path
};

// What the user chose: absolute paths, or nothing when the dialog was cancelled.
using Choice = std::optional<std::vector<std::string>>;
using ChoiceHandler = std::function<void(Choice)>;

// Shows dialogs. Called on the UI thread; `done` is called once, on the UI
// thread, possibly after the call returns (native dialogs are not modal
// loops). `parent` is the window that asked.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void open(const WebviewWindow& parent, const OpenRequest& request, ChoiceHandler done) = 0;
  virtual void save(const WebviewWindow& parent, const SaveRequest& request, ChoiceHandler done) = 0;
};

// The native chooser of this platform (GtkFileChooserNative).
std::unique_ptr<Backend> native_backend();

// A backend that answers from a script, in order, and records what it was
// asked. An unscripted dialog is answered as cancelled. Thread-safe.
class ScriptedDialogs final : public Backend {
 public:
  struct Asked {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::string window;
    OpenRequest open;  // Open
    SaveRequest save;  // Save
  };

  void answer(std::vector<std::string> paths);
  void answer(std::string path) { answer(std::vector<std::string>{std::move(path)}); }
  void cancel();
  std::vector<Asked> asked() const;

  void open(const WebviewWindow& parent, const OpenRequest& request, ChoiceHandler done) override;
  void save(const WebviewWindow& parent, const SaveRequest& request, ChoiceHandler done) override;

 private:
  Choice next();
  mutable std::mutex mutex_;
  std::deque<Choice> script_;
  std::vector<Asked> asked_;
};

// Reads the `options` argument of the commands. Unknown members are ignored
// (pages may pass more than a platform shows); wrong types are refused.
Result<OpenRequest> parse_open_options(const Json& options);
Result<SaveRequest> parse_save_options(const Json& options);

// With the native chooser.
std::unique_ptr<Plugin> init();
// With the given backend (shared so that a test can keep scripting it).
std::unique_ptr<Plugin> init(std::shared_ptr<Backend> backend);

}  // namespace appshell::plugins::dialog
