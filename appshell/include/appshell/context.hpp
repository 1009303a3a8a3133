// The application context: everything the build step produces from the
// manifest, the capability and the built pages, handed to Builder::build.
// Plain data; parsing and resolution are pure functions (also used by the
// build-time generator to reject a bad manifest before it is compiled in).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/types.hpp"

namespace appshell {

struct PackageInfo {
  std::string identifier;    // "com.example.app"
  std::string product_name;  // also the default title
  std::string version;       // semantic version, "1.2.3"
};

// One window of the manifest (or one created at run time). Sizes and
// positions are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a path on the app origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool create = true;  // created at start-up
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;      // takes focus when shown
  bool focusable = true;  // can take keyboard focus at all
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
};

// The resolved capability: which windows may call which layer and plugin
// commands ("plugin|command"), from which origin.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // labels
  bool local_only = true;            // only the app's own pages
  std::set<std::string, std::less<>> commands;

  bool covers_window(std::string_view label) const;
  bool grants(std::string_view label, std::string_view plugin, std::string_view command) const;
};

// One embedded file: its key ("/index.html") and its Brotli-compressed bytes.
struct Asset {
  std::string_view key;
  const unsigned char* data = nullptr;
  std::size_t size = 0;           // compressed
  std::size_t original_size = 0;  // uncompressed
};

// The embedded pages. Keys are unique and sorted (the generator sorts them).
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const Asset> entries) : entries_(entries) {}
  const Asset* find(std::string_view key) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

struct Context {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  Capability capability;
  Json plugins = Json::object();   // plugin name → its configuration
  Json bundle = Json::object();    // bundle settings as written (type, icons, side programs, ...)
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_url;  // set in development builds only: pages load from here
  AssetTable assets;
  std::span<const unsigned char> default_window_icon_png;
  std::span<const unsigned char> app_icon_png;
};

// Reads the manifest document (windows, identity, security, bundle, plugins).
// Unknown members are refused, so a misspelt flag cannot pass unnoticed.
Result<Context> parse_manifest(const Json& manifest);
// Reads a capability document and checks its windows and command names.
Result<Capability> parse_capability(const Json& capability);
// Parses a window object of the manifest (also used for run-time creation,
// where the page sends the same members in camelCase).
Result<WindowConfig> parse_window_config(const Json& window, bool camel_case);
// The same over `base`: members the object leaves out keep base's values.
Result<WindowConfig> parse_window_config(const Json& window, bool camel_case, WindowConfig base);

}  // namespace appshell
