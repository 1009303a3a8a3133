// The tray icon on AppIndicator (StatusNotifierItem), which falls back to an
// XEmbed status icon where no tray host runs. An indicator takes its icon
// from a file, so the PNG is written into a private folder (0700) that is
// removed with the icon.
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gtk_common.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>
#pragma GCC diagnostic pop

namespace appshell::gtk {

namespace {

// A fresh private folder for the icon files.
std::string make_icon_dir(const std::string& identifier) {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    base = std::string(runtime) + "/" + identifier;
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) base.clear();
  }
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/tray-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

bool write_private_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

// A folder in the default icon theme's search path for as long as this
// object lives.
class IconSearchPath {
 public:
  IconSearchPath() = default;
  explicit IconSearchPath(std::string dir) : dir_(std::move(dir)) {
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir_.c_str());
  }
  IconSearchPath(const IconSearchPath&) = delete;
  IconSearchPath& operator=(const IconSearchPath&) = delete;
  IconSearchPath(IconSearchPath&& o) noexcept : dir_(std::exchange(o.dir_, {})) {}
  IconSearchPath& operator=(IconSearchPath&& o) noexcept {
    if (this != &o) {
      remove();
      dir_ = std::exchange(o.dir_, {});
    }
    return *this;
  }
  ~IconSearchPath() { remove(); }

 private:
  void remove() {
    if (dir_.empty()) return;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    std::vector<const gchar*> kept;
    for (gint i = 0; i < count; ++i)
      if (dir_ != path[i]) kept.push_back(path[i]);
    gtk_icon_theme_set_search_path(theme, kept.data(), static_cast<gint>(kept.size()));
    g_strfreev(path);
    dir_.clear();
  }

  std::string dir_;
};

class IndicatorTray final : public detail::TrayBackend {
 public:
  IndicatorTray(detail::TraySinks sinks, std::string dir) : sinks_(std::move(sinks)), dir_(std::move(dir)) {}

  ~IndicatorTray() override {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    // The indicator drops (and may destroy) the menu it was given; ours is
    // kept alive by our own reference until this point.
    release_menu(menu_);
    icon_search_path_ = IconSearchPath();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Status init(const TrayConfig& config) {
    id_ = config.id;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    indicator_ = app_indicator_new(config.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
#pragma GCC diagnostic pop
    if (!indicator_) return Error("cannot create the tray icon");
    // The indicator looks its icon folder up in the default icon theme's
    // search path, and a look-up that does not find it reads past the end of
    // that list (a crash, seen where no tray host runs). So the folder is in
    // the list before the indicator is told about it.
    icon_search_path_ = IconSearchPath(dir_);
    app_indicator_set_icon_theme_path(indicator_, dir_.c_str());
    if (auto st = set_icon(config.icon); !st) return st;
    std::string title = config.title.empty() ? config.tooltip : config.title;
    if (!title.empty()) app_indicator_set_title(indicator_, title.c_str());
    if (auto st = set_menu(config.menu); !st) return st;
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  Status set_menu(const Menu& menu) override {
    // Our own reference: the indicator takes one of its own and releases it
    // when the menu is replaced or the indicator goes.
    GtkMenu* fresh = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
    for (const auto& item : menu.items) {
      GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      auto* id = new std::string(item.id);
      g_object_set_data_full(G_OBJECT(w), "appshell-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
      g_signal_connect(w, "activate", G_CALLBACK(&IndicatorTray::on_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(fresh), w);
      gtk_widget_show(w);
    }
    app_indicator_set_menu(indicator_, fresh);
    release_menu(std::exchange(menu_, fresh));
    return {};
  }

  Status set_tooltip(const std::string& tooltip) override {
    app_indicator_set_title(indicator_, tooltip.c_str());
    return {};
  }

  Status set_icon(const Image& icon) override {
    if (icon.png.empty()) return {};
    // A new name each time: hosts cache icons by name.
    std::string name = "icon-" + std::to_string(++generation_);
    std::string path = dir_ + "/" + name + ".png";
    if (!write_private_file(path, icon.png)) return Error("cannot write the tray icon");
    app_indicator_set_icon_full(indicator_, name.c_str(), id_.c_str());
    if (generation_ > 1) {
      std::error_code ec;
      std::filesystem::remove(dir_ + "/icon-" + std::to_string(generation_ - 1) + ".png", ec);
    }
    return {};
  }

  Status set_visible(bool visible) override {
    app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

 private:
  static void release_menu(GtkMenu* menu) {
    if (!menu) return;
    gtk_widget_destroy(GTK_WIDGET(menu));  // harmless if already destroyed: we still hold it
    g_object_unref(menu);
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<IndicatorTray*>(data);
    auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "appshell-id"));
    if (id && self->sinks_.on_menu) self->sinks_.on_menu(MenuEvent{*id});
  }

  detail::TraySinks sinks_;
  std::string dir_;
  std::string id_;
  IconSearchPath icon_search_path_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
  int generation_ = 0;
};

}  // namespace

Result<std::unique_ptr<detail::TrayBackend>> make_tray(const TrayConfig& config, detail::TraySinks sinks,
                                                       const std::string& identifier) {
  std::string dir = make_icon_dir(identifier);
  if (dir.empty()) return Error("cannot create a private folder for the tray icon");
  auto tray = std::make_unique<IndicatorTray>(std::move(sinks), dir);
  if (auto st = tray->init(config); !st) return st.error();
  return std::unique_ptr<detail::TrayBackend>(std::move(tray));
}

}  // namespace appshell::gtk
