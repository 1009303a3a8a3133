/*
 * Turns JSON descriptions of windows, capabilities and the whole application into checked structs,
 * and answers lookups on the results. Each parser fills a local object and returns an Error at the
 * first problem, so a caller never receives a half-filled one. Window objects are driven by a
 * table that pairs member names with setters; parse_manifest runs its windows through the same
 * path. Unknown members are refused in the objects parsed here, while the manifest's bundle and
 * plugins sections are passed on unread. Capability and AssetTable lookups rely on how their data
 * was built: joined command keys, and entries sorted by key.
 */
#include "appshell/context.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace appshell {

bool Capability::covers_window(std::string_view label) const {
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

// A call is granted only if the window's label is listed and the exact "plugin|command" pair is in
// the set. There are no wildcards or prefixes. The key has to be joined just as parse_capability
// joins it, or nothing will match.
bool Capability::grants(std::string_view label, std::string_view plugin, std::string_view command) const {
  if (!covers_window(label)) return false;
  std::string key;
  key.reserve(plugin.size() + command.size() + 1);
  key.append(plugin).append("|").append(command);
  return commands.find(key) != commands.end();
}

// Binary search, so entries_ must be sorted by key in string_view order; an unsorted table would
// miss entries that exist. lower_bound yields the first key not less than the wanted one, hence
// the equality test afterwards. The pointer refers into entries_ and lasts only as long as that
// storage.
const Asset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

namespace {

bool label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

// The length test counts bytes, and 128 is still accepted. An empty label has to be refused
// explicitly, because all_of is true for an empty range.
bool valid_label(const std::string& label) {
  return !label.empty() && label.size() <= 128 && std::all_of(label.begin(), label.end(), label_char);
}

// Upper case is refused, and so is '|', which keeps the joined "plugin|command" key unambiguous:
// only one pair can produce a given key.
bool valid_name(const std::string& name) {  // plugin and command names
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A path on the app origin: "index.html", "/hud", "/popup/update". No
// scheme, no authority, no parent steps, no query tricks.
bool valid_app_path(const std::string& url) {
  if (url.empty() || url.size() > 2048) return false;
  // A leading "//" would be resolved by a browser as a new host, leaving the app origin.
  if (url.rfind("//", 0) == 0) return false;
  auto first_slash = url.find('/');
  auto colon = url.find(':');
  if (colon != std::string::npos && (first_slash == std::string::npos || colon < first_slash)) return false;
  // Browsers treat a backslash like a slash in web URLs, so "/\host" could otherwise act as
  // "//host".
  if (url.find('\\') != std::string::npos) return false;
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // fail the < 0x20 test.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  std::string_view rest(url);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    // Whole segments are compared, so "/a/../b" is refused while "/a..b" passes.
    if (segment == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

bool valid_version(const std::string& v) {
  // MAJOR.MINOR.PATCH with optional -pre and +build, digits without leading zeros.
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    // Refuses an empty number and a leading zero: "1.02.0" fails because its second part has two
    // digits and starts with '0', whereas the single zeros in "0.1.0" are fine.
    if (i == start || (i - start > 1 && v[start] == '0')) return false;
    if (part < 2) {
      if (i >= v.size() || v[i] != '.') return false;
      ++i;
    }
  }
  if (i == v.size()) return true;
  // Only the first character after PATCH is tied to '-' or '+'. The rest is checked against a
  // character set, not split into identifiers, so "1.2.3-rc.1+5" passes and "1.2.3-" fails for
  // having nothing after the sign.
  if (v[i] != '-' && v[i] != '+') return false;
  ++i;
  if (i == v.size()) return false;
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(i), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+';
  });
}

using Setter = std::function<Status(WindowConfig&, const Json&)>;

// One window setting: its name in each of the two spellings, and the setter that checks the JSON
// type before storing. A setter that fails leaves the config as it was.
struct Field {
  const char* snake;
  const char* camel;
  Setter set;
};

// Returns a setter bound to one member through a pointer-to-member, so a single checker serves all
// the plain flags in the table. Numbers are not taken as booleans: 1 is an error.
Setter boolean(bool WindowConfig::*member) {
  return [member](WindowConfig& w, const Json& v) -> Status {
    if (!v.is_boolean()) return Error("expected a boolean");
    w.*member = v.get<bool>();
    return {};
  };
}

Setter number(double WindowConfig::*member) {
  return [member](WindowConfig& w, const Json& v) -> Status {
    if (!v.is_number() || !std::isfinite(v.get<double>())) return Error("expected a finite number");
    w.*member = v.get<double>();
    return {};
  };
}

// Null clears the member, which lets a window object undo a value inherited from its base; leaving
// the member out keeps that value.
Setter optional_number(std::optional<double> WindowConfig::*member) {
  return [member](WindowConfig& w, const Json& v) -> Status {
    if (v.is_null()) {
      w.*member = std::nullopt;
      return {};
    }
    if (!v.is_number() || !std::isfinite(v.get<double>())) return Error("expected a finite number");
    w.*member = v.get<double>();
    return {};
  };
}

Setter text(std::string WindowConfig::*member) {
  return [member](WindowConfig& w, const Json& v) -> Status {
    if (!v.is_string()) return Error("expected a string");
    w.*member = v.get<std::string>();
    return {};
  };
}

// Settings the layer knows but does not offer: accepted only when off.
Setter must_be_false() {
  return [](WindowConfig&, const Json& v) -> Status {
    if (!v.is_boolean()) return Error("expected a boolean");
    if (v.get<bool>()) return Error("not supported");
    return {};
  };
}

// The single list of accepted window members. A new setting needs a row here, otherwise parsing
// reports it as unknown. The table is built on first use and shared by later calls.
const std::vector<Field>& window_fields() {
  static const std::vector<Field> fields = {
      {"label", "label", text(&WindowConfig::label)},
      {"url", "url", text(&WindowConfig::url)},
      {"title", "title", text(&WindowConfig::title)},
      {"width", "width", number(&WindowConfig::width)},
      {"height", "height", number(&WindowConfig::height)},
      {"x", "x", optional_number(&WindowConfig::x)},
      {"y", "y", optional_number(&WindowConfig::y)},
      {"min_width", "minWidth", optional_number(&WindowConfig::min_width)},
      {"min_height", "minHeight", optional_number(&WindowConfig::min_height)},
      {"max_width", "maxWidth", optional_number(&WindowConfig::max_width)},
      {"max_height", "maxHeight", optional_number(&WindowConfig::max_height)},
      {"center", "center", boolean(&WindowConfig::center)},
      {"create", "create", boolean(&WindowConfig::create)},
      {"visible", "visible", boolean(&WindowConfig::visible)},
      {"decorations", "decorations", boolean(&WindowConfig::decorations)},
      {"resizable", "resizable", boolean(&WindowConfig::resizable)},
      {"maximizable", "maximizable", boolean(&WindowConfig::maximizable)},
      {"minimizable", "minimizable", boolean(&WindowConfig::minimizable)},
      {"closable", "closable", boolean(&WindowConfig::closable)},
      {"focus", "focus", boolean(&WindowConfig::focus)},
      {"focusable", "focusable", boolean(&WindowConfig::focusable)},
      {"transparent", "transparent", boolean(&WindowConfig::transparent)},
      {"always_on_top", "alwaysOnTop", boolean(&WindowConfig::always_on_top)},
      {"skip_taskbar", "skipTaskbar", boolean(&WindowConfig::skip_taskbar)},
      {"shadow", "shadow", boolean(&WindowConfig::shadow)},
      {"drag_drop_enabled", "dragDropEnabled", boolean(&WindowConfig::drag_drop_enabled)},
      {"fullscreen", "fullscreen", boolean(&WindowConfig::fullscreen)},
      {"maximized", "maximized", boolean(&WindowConfig::maximized)},
      {"always_on_bottom", "alwaysOnBottom", must_be_false()},
      {"visible_on_all_workspaces", "visibleOnAllWorkspaces", must_be_false()},
      {"content_protected", "contentProtected", must_be_false()},
      {"zoom_hotkeys_enabled", "zoomHotkeysEnabled", must_be_false()},
      {"incognito", "incognito", must_be_false()},
      {"javascript_disabled", "javascriptDisabled", must_be_false()},
  };
  return fields;
}

// Refuses names outside the allowed list, so a misspelt member is reported instead of being
// silently ignored. It looks at names only; types and required members are left to the caller.
Status check_members(const Json& object, std::initializer_list<const char*> allowed, const std::string& where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return it.key() == a; }))
      return Error(where + ": unknown member `" + it.key() + "`");
  }
  return {};
}

}  // namespace

Result<WindowConfig> parse_window_config(const Json& window, bool camel_case) {
  return parse_window_config(window, camel_case, WindowConfig{});
}

// Members present in the JSON overwrite those of base, and the others keep base's values. base is
// taken by value, so an error leaves the caller's own copy alone.
Result<WindowConfig> parse_window_config(const Json& window, bool camel_case, WindowConfig base) {
  if (!window.is_object()) return Error("window: expected an object");
  WindowConfig config = std::move(base);
  for (auto it = window.begin(); it != window.end(); ++it) {
    const auto& fields = window_fields();
    // Only the chosen spelling matches: with camel_case set, "minWidth" is known and "min_width"
    // is an error.
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const Field& f) { return it.key() == (camel_case ? f.camel : f.snake); });
    if (field == fields.end()) return Error("window: unknown member `" + it.key() + "`");
    if (auto st = field->set(config, it.value()); !st)
      return Error("window: `" + it.key() + "`: " + st.error().message);
  }
  // Checked after the loop so that label, url and size are validated even when they came from base
  // and not from the JSON. Zero sizes pass.
  if (!valid_label(config.label)) return Error("window: invalid label `" + config.label + "`");
  if (!valid_app_path(config.url)) return Error("window `" + config.label + "`: url must be a path on the app origin");
  if (config.width < 0 || config.height < 0) return Error("window `" + config.label + "`: negative size");
  return config;
}

// Builds the set that grants searches. A description member is allowed but neither checked nor
// kept, and an empty windows list parses into a capability that covers no window.
Result<Capability> parse_capability(const Json& doc) {
  if (!doc.is_object()) return Error("capability: expected an object");
  if (auto st = check_members(doc, {"identifier", "description", "windows", "local", "permissions"}, "capability"); !st)
    return st.error();
  Capability cap;
  auto id = doc.find("identifier");
  if (id == doc.end() || !id->is_string() || id->get<std::string>().empty())
    return Error("capability: missing identifier");
  cap.identifier = id->get<std::string>();
  auto windows = doc.find("windows");
  if (windows == doc.end() || !windows->is_array()) return Error("capability `" + cap.identifier + "`: missing windows");
  for (const auto& w : *windows) {
    if (!w.is_string() || !valid_label(w.get<std::string>()))
      return Error("capability `" + cap.identifier + "`: invalid window label");
    cap.windows.push_back(w.get<std::string>());
  }
  auto local = doc.find("local");
  // Leaving `local` out means the same as true; an explicit false is refused.
  if (local != doc.end()) {
    if (!local->is_boolean()) return Error("capability `" + cap.identifier + "`: `local` must be a boolean");
    if (!local->get<bool>()) return Error("capability `" + cap.identifier + "`: remote origins are not supported");
  }
  auto permissions = doc.find("permissions");
  if (permissions == doc.end() || !permissions->is_object())
    return Error("capability `" + cap.identifier + "`: missing permissions");
  for (auto it = permissions->begin(); it != permissions->end(); ++it) {
    if (!valid_name(it.key())) return Error("capability: invalid plugin name `" + it.key() + "`");
    if (!it.value().is_array()) return Error("capability: permissions of `" + it.key() + "` must be a list");
    for (const auto& c : it.value()) {
      if (!c.is_string() || !valid_name(c.get<std::string>()))
        return Error("capability: invalid command name in `" + it.key() + "`");
      // insert reports whether the key was new, so a repeated command is an error. A plugin "tray"
      // listing "show" twice fails on its second "tray|show".
      if (!cap.commands.insert(it.key() + "|" + c.get<std::string>()).second)
        return Error("capability: `" + it.key() + "." + c.get<std::string>() + "` listed twice");
    }
  }
  return cap;
}

// Checks the top level first, then one section at a time. Identifier, product name, version and
// windows are required; the other sections may be absent and then leave the Context defaults in
// place.
Result<Context> parse_manifest(const Json& m) {
  if (!m.is_object()) return Error("manifest: expected an object");
  if (auto st = check_members(m,
                              {"identifier", "product_name", "version", "pages", "windows", "security",
                               "default_window_icon", "app_icon", "bundle", "plugins"},
                              "manifest");
      !st)
    return st.error();
  Context ctx;
  // Fetches a required string. Absent, of the wrong type and empty all give the same "missing"
  // error.
  auto str = [&](const char* key) -> Result<std::string> {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string() || it->get<std::string>().empty())
      return Error(std::string("manifest: missing `") + key + "`");
    return it->get<std::string>();
  };
  auto identifier = str("identifier");
  if (!identifier) return identifier.error();
  auto product = str("product_name");
  if (!product) return product.error();
  auto version = str("version");
  if (!version) return version.error();
  if (!valid_version(*version)) return Error("manifest: `version` is not a semantic version");
  ctx.package = {*identifier, *product, *version};

  if (auto pages = m.find("pages"); pages != m.end()) {
    if (!pages->is_object()) return Error("manifest: `pages` must be an object");
    if (auto st = check_members(*pages, {"dev_url", "dist"}, "manifest pages"); !st) return st.error();
    // dev_url is applied only in development builds (the generator decides).
  }

  auto windows = m.find("windows");
  if (windows == m.end() || !windows->is_array()) return Error("manifest: missing `windows`");
  for (const auto& w : *windows) {
    // Manifests use the snake_case spelling and start from a default WindowConfig, so windows do
    // not inherit from one another.
    auto config = parse_window_config(w, false);
    if (!config) return Error("manifest: " + config.error().message);
    // Labels identify windows, so duplicates are refused here. Comparing with all earlier windows
    // is quadratic, which is fine for short lists.
    for (const auto& other : ctx.windows)
      if (other.label == config->label) return Error("manifest: window label `" + other.label + "` used twice");
    ctx.windows.push_back(std::move(*config));
  }

  if (auto security = m.find("security"); security != m.end()) {
    if (!security->is_object()) return Error("manifest: `security` must be an object");
    if (auto st = check_members(*security, {"content_security_policy", "capabilities", "page_global_api"},
                                "manifest security");
        !st)
      return st.error();
    // An explicit null is treated like an absent policy: content_security_policy stays at its
    // default.
    if (auto csp = security->find("content_security_policy"); csp != security->end() && !csp->is_null()) {
      if (!csp->is_string()) return Error("manifest: `content_security_policy` must be a string or null");
      ctx.content_security_policy = csp->get<std::string>();
    }
    if (auto global = security->find("page_global_api"); global != security->end()) {
      if (!global->is_boolean() || global->get<bool>())
        return Error("manifest: `page_global_api` is not supported (pages import the API)");
    }
    if (auto caps = security->find("capabilities"); caps != security->end()) {
      if (!caps->is_array() || caps->size() != 1 || !(*caps)[0].is_string())
        return Error("manifest: exactly one capability must be enabled");
      // Only the name is recorded here. The windows and commands of a capability come from
      // parse_capability, which reads a separate document.
      ctx.capability.identifier = (*caps)[0].get<std::string>();
    }
  }
  if (auto bundle = m.find("bundle"); bundle != m.end()) {
    if (!bundle->is_object()) return Error("manifest: `bundle` must be an object");
    // Copied as raw JSON; beyond being an object, its content isn't checked here. The plugins
    // section below is handled the same way.
    ctx.bundle = *bundle;
  }
  if (auto plugins = m.find("plugins"); plugins != m.end()) {
    if (!plugins->is_object()) return Error("manifest: `plugins` must be an object");
    ctx.plugins = *plugins;
  }
  return ctx;
}

}  // namespace appshell
