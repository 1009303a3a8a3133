// Plain types shared by the whole layer: JSON, results, geometry, monitors
// and the native handles a window exposes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

// GTK and WebKit types, declared here so that users of the layer need not
// include their headers. Spelled as the toolkits spell them.
typedef struct _GtkWindow GtkWindow;          // NOLINT(modernize-use-using)
typedef struct _WebKitWebView WebKitWebView;  // NOLINT(modernize-use-using)

namespace appshell {

using Json = nlohmann::json;
using platform::Error;
using platform::Result;
using platform::Status;

// Logical pixels are what pages see (CSS pixels); physical pixels are device
// pixels, logical × scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
using Size = std::variant<LogicalSize, PhysicalSize>;
using Position = std::variant<LogicalPosition, PhysicalPosition>;

// A display; positions and sizes in physical pixels.
struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// The native window behind a webview window. On this platform a GTK toplevel
// and its X11 window id (0 while the window has never been realized).
struct NativeWindow {
  GtkWindow* gtk_window = nullptr;
  std::uint64_t xid = 0;
};

// The platform's web view of a window.
using PlatformWebview = WebKitWebView*;

// JSON forms of the types above, as pages send and receive them.
Json to_json(const PhysicalPosition& p);
Json to_json(const PhysicalSize& s);
Json to_json(const Monitor& m);
// {type: "Logical"|"Physical", width, height} / {type, x, y}.
Result<Size> size_from_json(const Json& j);
Result<Position> position_from_json(const Json& j);

}  // namespace appshell
