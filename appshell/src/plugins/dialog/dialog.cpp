/*
 * Answers the page's `open` and `save` dialog commands by parsing their JSON options into a
 * request and handing it to a Backend, which reports the choice through a callback. The Invoke
 * moves into a shared pointer held by that callback, so the page can be answered after `handle`
 * has returned. A cancelled or unusable choice resolves to null, not to an error. A path picked
 * for saving is recorded in the grants shared with the fs plugin, which `init` must fetch before
 * `handle` runs. A scripted backend replays queued answers and records the requests instead of
 * showing a dialog.
 */
#include "appshell/plugins/dialog.hpp"

#include "appshell/plugins/fs.hpp"

namespace appshell::plugins::dialog {

// ------------------------------------------------------------------ options

namespace {

// A missing key and a null both give an empty optional, while an empty string is kept as a value.
Result<std::optional<std::string>> optional_text(const Json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error(std::string("`") + key + "` must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Missing or null counts as false. The Result's own truth only says that parsing succeeded, so
// callers must dereference it to read the flag.
Result<bool> optional_flag(const Json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean()) return Error(std::string("`") + key + "` must be a boolean");
  return it->get<bool>();
}

// One bad entry fails the whole list; an empty `extensions` list is accepted.
Result<std::vector<Filter>> parse_filters(const Json& options) {
  std::vector<Filter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return Error("`filters` must be a list");
  for (const auto& f : *it) {
    if (!f.is_object()) return Error("a filter must be an object {name, extensions}");
    Filter filter;
    auto name = f.find("name");
    if (name == f.end() || !name->is_string()) return Error("a filter needs a `name` string");
    filter.name = name->get<std::string>();
    auto ext = f.find("extensions");
    if (ext == f.end() || !ext->is_array()) return Error("a filter needs an `extensions` list");
    for (const auto& e : *ext) {
      if (!e.is_string()) return Error("filter extensions must be strings");
      // Leading dots are dropped, so ".tar.gz" becomes "tar.gz", while "." ends up empty and is
      // refused.
      std::string text = e.get<std::string>();
      while (!text.empty() && text.front() == '.') text.erase(text.begin());
      if (text.empty()) return Error("a filter extension is empty");
      // Extensions are literal text; "*" alone matches every file.
      if (text != "*" && text.find_first_of("/*?[]\\") != std::string::npos)
        return Error("a filter extension may not contain any of / * ? [ ] \\");
      filter.extensions.push_back(std::move(text));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Lets the page omit `options` or pass null; any other non-object goes through and is refused in
// parse_common_options.
Json options_of(const Invoke& invoke) {
  auto it = invoke.args().find("options");
  return it == invoke.args().end() || it->is_null() ? Json::object() : *it;
}

// The options both dialogs take: title, starting path and filters.
template <typename Request>
Status parse_common_options(const Json& options, Request& r) {
  if (!options.is_object()) return Error("the options must be an object");
  auto title = optional_text(options, "title");
  if (!title) return title.error();
  r.title = *title;
  auto path = optional_text(options, "defaultPath");
  if (!path) return path.error();
  r.default_path = *path;
  auto filters = parse_filters(options);
  if (!filters) return filters.error();
  r.filters = std::move(*filters);
  return {};
}

}  // namespace

Result<OpenRequest> parse_open_options(const Json& options) {
  OpenRequest r;
  if (auto st = parse_common_options(options, r); !st) return st.error();
  auto multiple = optional_flag(options, "multiple");
  if (!multiple) return multiple.error();
  r.multiple = *multiple;
  auto directory = optional_flag(options, "directory");
  if (!directory) return directory.error();
  r.directory = *directory;
  return r;
}

Result<SaveRequest> parse_save_options(const Json& options) {
  SaveRequest r;
  if (auto st = parse_common_options(options, r); !st) return st.error();
  return r;
}

// ------------------------------------------------------------------ scripted

void ScriptedDialogs::answer(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(paths));
}

// Queued like an answer, so a cancellation takes its turn in the script.
void ScriptedDialogs::cancel() {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::nullopt);
}

std::vector<ScriptedDialogs::Asked> ScriptedDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// Takes the oldest queued entry. With an empty script the choice stays empty, so an unscripted
// dialog counts as cancelled.
Choice ScriptedDialogs::next() {
  std::lock_guard lock(mutex_);
  Choice c;
  if (!script_.empty()) {
    c.swap(script_.front());
    script_.pop_front();
  }
  return c;
}

void ScriptedDialogs::open(const WebviewWindow& parent, const OpenRequest& request, ChoiceHandler done) {
  {
    // The lock ends with this block because next() takes the same mutex, and `done` runs unlocked
    // so that it may call back into this object.
    std::lock_guard lock(mutex_);
    asked_.push_back(Asked{Asked::Kind::Open, parent.label(), request, {}});
  }
  done(next());
}

void ScriptedDialogs::save(const WebviewWindow& parent, const SaveRequest& request, ChoiceHandler done) {
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(Asked{Asked::Kind::Save, parent.label(), {}, request});
  }
  done(next());
}

// ------------------------------------------------------------------ plugin

namespace {

// An empty list passes, so callers test the count themselves; an empty path does not.
bool all_absolute(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (p.empty() || p.front() != '/') return false;
  return true;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  std::string name() const override { return "dialog"; }

  Status init(AppHandle& app, const Json&) override {
    grants_ = fs::save_grants(app);
    return {};
  }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command == "open") {
      auto request = parse_open_options(options_of(invoke));
      if (!request) return invoke.reject(invoke.arg_error("options", request.error().message)), true;
      // Copied out because the callback may run after `request` is gone.
      const bool multiple = request->multiple;
      // `invoke` is moved from here on; the window and the answer must go through `call`.
      auto call = std::make_shared<Invoke>(std::move(invoke));
      backend_->open(call->window(), *request, [call, multiple](Choice choice) {
        if (!choice || choice->empty() || !all_absolute(*choice)) return call->resolve(nullptr);
        // The reply's shape follows the request: a list when `multiple` was set, even for one
        // path, otherwise a single string.
        if (multiple) return call->resolve(*choice);
        call->resolve(choice->front());
      });
      return true;
    }
    if (command == "save") {
      auto request = parse_save_options(options_of(invoke));
      if (!request) return invoke.reject(invoke.arg_error("options", request.error().message)), true;
      auto call = std::make_shared<Invoke>(std::move(invoke));
      // The callback holds its own reference, so the grants stay alive even if it runs after the
      // plugin is gone.
      auto grants = grants_;
      backend_->save(call->window(), *request, [call, grants](Choice choice) {
        // Exactly one absolute path is accepted; anything else resolves to null and grants
        // nothing.
        if (!choice || choice->size() != 1 || !all_absolute(*choice)) return call->resolve(nullptr);
        // Granted before the page learns the path, so its write cannot race the grant.
        grants->grant(choice->front());
        call->resolve(choice->front());
      });
      return true;
    }
    invoke.reject("dialog." + std::string(command) + " is not supported on this platform");
    return true;
  }

 private:
  std::shared_ptr<Backend> backend_;
  std::shared_ptr<fs::SaveGrants> grants_;
};

}  // namespace

std::unique_ptr<Plugin> init(std::shared_ptr<Backend> backend) {
  return std::make_unique<DialogPlugin>(std::move(backend));
}

std::unique_ptr<Plugin> init() { return init(std::shared_ptr<Backend>(native_backend())); }

}  // namespace appshell::plugins::dialog
