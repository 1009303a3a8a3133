/*
 * Starts a program at login by keeping a desktop entry for it in the user's autostart folder, and
 * offers this to the app as a plugin. AutoLaunch derives the entry's path from the identifier, and
 * its text from the executable, the arguments and the app name. It holds no on/off flag: the file
 * is the state, and each query reads it again. Enabling builds the whole text before it touches
 * the disk and then replaces the file; disabling removes it. The plugin's init has to run before
 * handle, because it sets the shared AutoLaunch that the commands use.
 */
#include "appshell/plugins/autostart.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "../common/files.hpp"
#include "../common/text.hpp"

namespace appshell::plugins::autostart {

namespace {

// Characters that make an Exec argument need quotes.
bool needs_quotes(std::string_view arg) {
  // An empty argument written bare would vanish between the spaces of the line, so it has to
  // appear as a pair of quotes.
  if (arg.empty()) return true;
  for (char c : arg) {
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': case '>': case '<': case '~':
      case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
        return true;
      default:
        break;
    }
  }
  return false;
}

// The escapes of a Desktop Entry string value (applied after quoting).
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Tab, newline and carriage return pass because escape_string_value can write them as escapes.
// Other control characters, such as 0x1b, have no escape there and are refused.
Status check_entry_text(std::string_view text, std::string_view what) {
  if (!detail::valid_utf8(text)) return Error(std::string(what) + " is not valid UTF-8");
  // Read as unsigned: with a signed char the bytes of a multi-byte UTF-8 character would be
  // negative and count as below 0x20.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
      return Error(std::string(what) + " contains a control character");
  }
  return {};
}

Result<std::string> config_home(const Options& options) {
  if (!options.config_dir.empty()) return options.config_dir;
  // A relative value is ignored, since the entry's place would then depend on the working folder.
  // HOME gets the same test below, with the user database as the last resort.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg);
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
  }
  if (h.empty()) return Error("cannot find the user's configuration folder");
  return h + "/.config";
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Applies two layers in a fixed order: quoting for the Exec line, then the string escapes over the
// joined line. The argument a $b is first quoted as "a \$b" and then stored as "a \\$b"; a reader
// undoes the layers in reverse.
Result<std::string> exec_value(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("no program to start");
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (auto st = check_entry_text(arg, i == 0 ? "the program's path" : "a launch argument"); !st) return st.error();
    std::string piece;
    const bool quote = needs_quotes(arg);
    if (quote) piece += '"';
    for (char c : arg) {
      // A single % starts a field code in an Exec line, so 50% is written as 50%%, whether or not
      // the argument is quoted.
      if (c == '%') {
        piece += "%%";
      } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
        piece += '\\';
        piece += c;
      } else {
        piece += c;
      }
    }
    if (quote) piece += '"';
    if (i) line += ' ';
    line += piece;
  }
  return escape_string_value(line);
}

AutoLaunch::AutoLaunch(std::string identifier, std::string app_name, Options options)
    : identifier_(std::move(identifier)), app_name_(std::move(app_name)), options_(std::move(options)) {}

Result<std::string> AutoLaunch::entry_path() const {
  // The identifier becomes a file name, so it is checked before it is joined into the path.
  if (!detail::valid_identifier(identifier_)) return Error("the application identifier cannot name a file: " + identifier_);
  auto home = config_home(options_);
  if (!home) return home.error();
  return *home + "/autostart/" + identifier_ + ".desktop";
}

Result<std::string> AutoLaunch::entry_text() const {
  std::string exe = options_.executable;
  if (exe.empty()) {
    auto current = detail::current_exe();
    if (!current) return current.error();
    exe = *current;
  }
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  auto exec = exec_value(argv);
  if (!exec) return exec.error();
  if (auto st = check_entry_text(app_name_, "the application name"); !st) return st.error();
  std::string name = app_name_.empty() ? identifier_ : app_name_;
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + escape_string_value(name) + "\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<bool> AutoLaunch::is_enabled() const {
  auto path = entry_path();
  if (!path) return path.error();
  // A missing file means disabled, but an unreadable one or one above 1 MiB is reported as an
  // error, so the caller can tell the two apart.
  auto content = detail::read_file(*path, 1 << 20);
  if (!content) return content.error();
  if (!*content) return false;
  // An entry that the desktop was told to skip does not start the program.
  bool in_group = false;
  std::istringstream in(**content);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (t.front() == '[') {
      // Keys count only under this heading; the same key in another group of the file says nothing
      // about autostart.
      in_group = t == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(std::string_view(t).substr(0, eq));
    std::string value = trim(std::string_view(t).substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

// Writes the entry anew as a whole, so a Hidden=true line in the old file does not survive
// enabling.
Status AutoLaunch::enable() const {
  auto path = entry_path();
  if (!path) return path.error();
  auto text = entry_text();
  if (!text) return text.error();
  if (auto st = detail::make_dirs(detail::parent_dir(*path), 0700); !st) return st;
  return detail::replace_file(*path, *text, 0644);
}

Status AutoLaunch::disable() const {
  auto path = entry_path();
  if (!path) return path.error();
  // An entry that is already gone counts as success, so disabling twice works.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return detail::sys_error("cannot remove " + *path, errno);
  return {};
}

std::shared_ptr<AutoLaunch> auto_launch(const AppHandle& app) { return app.try_state<AutoLaunch>(); }

namespace {

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(Options options) : options_(std::move(options)) {}

  std::string name() const override { return "autostart"; }

  Status init(AppHandle& app, const Json&) override {
    const auto& pkg = app.package_info();
    entry_ = std::make_shared<AutoLaunch>(pkg.identifier, pkg.product_name, options_);
    app.manage(entry_);
    // Takes back the instance the app holds, so that the commands and auto_launch work on the same
    // object.
    entry_ = app.try_state<AutoLaunch>();
    return {};
  }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command == "is_enabled") {
      auto enabled = entry_->is_enabled();
      if (!enabled) return invoke.reject(enabled.error()), true;
      invoke.resolve(*enabled);
      return true;
    }
    if (command == "enable" || command == "disable") {
      Status st = command == "enable" ? entry_->enable() : entry_->disable();
      if (!st) return invoke.reject(st.error()), true;
      invoke.resolve(nullptr);
      return true;
    }
    // An unknown command is answered as well: the call is rejected and true is returned, as for
    // the commands above.
    invoke.reject("autostart." + std::string(command) + " is not supported on this platform");
    return true;
  }

 private:
  Options options_;
  std::shared_ptr<AutoLaunch> entry_;
};

}  // namespace

std::unique_ptr<Plugin> init(Options options) { return std::make_unique<AutostartPlugin>(std::move(options)); }

}  // namespace appshell::plugins::autostart
