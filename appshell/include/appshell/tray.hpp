// The tray icon with its menu.
//
// On this platform the icon is a StatusNotifierItem on the session bus where
// a tray host runs: the host's primary click arrives as a left click (Down,
// then Up), its secondary one as a middle click, and the tooltip and menu are
// the host's to show. Where no host runs, an XEmbed status icon stands in and
// reports the real button presses, releases and double clicks. Neither reports
// the pointer entering, moving over or leaving the icon. Tests install a
// recording backend instead (appshell/testing.hpp) and fire events at it.
//
// Threads: build and the TrayIcon calls are for the UI thread; handlers run
// there.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "appshell/app.hpp"

namespace appshell {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;

  static MenuItem with_id(std::string id, std::string text, bool enabled = true, std::string accelerator = {}) {
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
  }
};

struct Menu {
  std::vector<MenuItem> items;
  static Menu with_items(std::vector<MenuItem> items) { return Menu{std::move(items)}; }
};

// An image given as PNG bytes (decoded by the backend).
struct Image {
  std::vector<unsigned char> png;
  static Image from_png(std::span<const unsigned char> bytes) { return Image{{bytes.begin(), bytes.end()}}; }
};

struct MenuEvent {
  std::string id;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  PhysicalPosition position;
  std::string id;  // the tray icon's id
};

// What a tray backend is asked to show.
struct TrayConfig {
  std::string id;
  Image icon;
  Menu menu;
  std::string tooltip;
  std::string title;
  bool show_menu_on_left_click = true;
};

class TrayIcon;

namespace detail {
// One shown tray icon of a backend. The backend calls the sinks on the UI thread.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  virtual Status set_menu(const Menu& menu) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  virtual Status set_icon(const Image& icon) = 0;
  virtual Status set_visible(bool visible) = 0;
};
struct TraySinks {
  std::function<void(const MenuEvent&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};
}  // namespace detail

using MenuEventHandler = std::function<void(AppHandle&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(AppHandle&, const TrayIconEvent&)>;

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id = "main") { config_.id = std::move(id); }
  TrayIconBuilder& icon(Image image) { config_.icon = std::move(image); return *this; }
  TrayIconBuilder& menu(Menu menu) { config_.menu = std::move(menu); return *this; }
  TrayIconBuilder& tooltip(std::string text) { config_.tooltip = std::move(text); return *this; }
  TrayIconBuilder& title(std::string text) { config_.title = std::move(text); return *this; }
  TrayIconBuilder& show_menu_on_left_click(bool v) { config_.show_menu_on_left_click = v; return *this; }
  TrayIconBuilder& on_menu_event(MenuEventHandler h) { on_menu_ = std::move(h); return *this; }
  TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler h) { on_icon_ = std::move(h); return *this; }

  // Shows the icon. The application keeps it until clean-up (or until
  // TrayIcon::remove); an icon with the same id is replaced.
  Result<TrayIcon> build(const AppHandle& app);

 private:
  TrayConfig config_;
  MenuEventHandler on_menu_;
  TrayIconEventHandler on_icon_;
};

// Handle to a shown tray icon.
class TrayIcon {
 public:
  TrayIcon(std::weak_ptr<detail::AppInner> app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  Status set_menu(Menu menu) const;
  Status set_tooltip(std::string text) const;
  Status set_icon(Image image) const;
  Status set_visible(bool visible) const;
  Status remove() const;

 private:
  std::weak_ptr<detail::AppInner> app_;
  std::string id_;
};

}  // namespace appshell
