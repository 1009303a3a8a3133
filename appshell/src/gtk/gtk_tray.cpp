// The tray icon. Where a tray host runs, it is a StatusNotifierItem on the
// session bus, with its menu published beside it (the dbusmenu protocol): the
// host's primary click arrives as Activate, the tooltip is the item's ToolTip
// and the icon travels as pixels, so nothing is written to disk. Where no host
// has a watcher on the bus, an XEmbed status icon stands in, with the same
// clicks, tooltip and menu.
//
// The item lives on a bus connection of its own: when the icon goes, closing
// that connection tells the host at once, and a process that ends without
// cleaning up leaves nothing behind either.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtk/gtk_common.hpp"

namespace appshell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// The host learns this path from the item's Menu property, so object registration, signals and
// that property all have to use the same constant.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description: undeclared methods and arguments of other
// types are refused before on_item_call() runs. The format strings there and the value types in
// on_item_property() therefore have to match the signatures here.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

// The same holds for on_menu_call() and on_menu_property(). In a layout, (ia{sv}av) is an item's
// id, its properties and its children, each child being such a triple wrapped in a variant.
constexpr const char* kMenuXml =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
    "<arg type='v' name='value' direction='out'/></method>"
    "<method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
    "<arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "<arg type='ai' name='idErrors' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' name='id' direction='in'/>"
    "<arg type='b' name='needUpdate' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "<arg type='a(ias)' name='removedProps'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>"
    "</interface></node>";

// The icon as the item's pixmap list: one image, 32-bit ARGB in network
// byte order, row by row.
GVariant* pixmap_list(GdkPixbuf* pixbuf) {
  // A missing pixbuf, or one that is not 8-bit RGB, gives an empty list rather than an error. The
  // result is a full reference that the caller must release.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (pixbuf != nullptr && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
      gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<guchar> argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
      // Rows are found by the stride, not by width times channels, because they may be padded: 3
      // RGB pixels take 9 bytes but the row may occupy 12.
      const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
        // GdkPixbuf stores R, G, B and then an optional A, while the item wants A first. An opaque
        // pixel 10, 20, 30 becomes 255, 10, 20, 30. Writing single bytes gives network order on
        // any machine.
        argb.insert(argb.end(), {alpha ? p[3] : guchar{255}, p[0], p[1], p[2]});
      }
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
  }
  // Builder results are floating; sinking makes this one a normal reference that can be kept and
  // handed out repeatedly.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// Menu labels take "_" as the mark of a mnemonic; ours are plain text.
std::string menu_label(std::string_view text) {
  // Doubling makes the underscore literal: "save_all" is sent as "save__all". This is only for the
  // bus, as the GTK items are made with plain labels that have no mnemonics.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Whether a property was asked for. In the dbusmenu protocol an empty list asks for all of them,
// and a null list is treated likewise for use inside this class.
bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const gchar* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (std::string_view(n) == name) return true;
  }
  return false;
}

// A bus connection of the item's own, on the session bus; null without one.
GDBusConnection* open_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  // The message bus flag makes GDBus say hello to the bus and receive a unique name, which
  // on_watcher_appeared() later registers. The shared connection from g_bus_get would be the same
  // for every user in the process and could not be closed for one icon.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  // Losing the session bus should cost the application its icon, not end the process.
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// Keeps two presentations of one icon in step: the bus item, served from items_, pixmaps_ and the
// strings, and the GTK status icon with menu_. Setters update the stored state first, then the
// status icon, then signal the bus so that hosts read the new value. GLib callbacks hold the raw
// address of this object, so it must not move and must undo its registrations before it goes.
class GtkTray final : public detail::TrayBackend {
 public:
  GtkTray(detail::TraySinks sinks, std::string item_id) : sinks_(std::move(sinks)), item_id_(std::move(item_id)) {}

  ~GtkTray() override {
    // Calls still under way finish later from the main loop with a cancelled error, and their
    // callbacks check for that before touching this object.
    g_cancellable_cancel(cancellable_.get());
    if (bus_) {
      // Watch, subscription and both objects carry this object as their data, so they are removed
      // before the connection closes. Zero ids mark steps that publish() did not reach.
      if (watch_ != 0) g_bus_unwatch_name(watch_);
      if (host_signal_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signal_);
      if (item_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), item_object_);
      if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), menu_object_);
      // Whatever is still queued (the reply to the menu click that ended the
      // application) goes out before the host sees the item leave.
      g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
      g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    }
    if (status_icon_) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      gtk_status_icon_set_visible(status_icon_.get(), FALSE);
#pragma GCC diagnostic pop
      // Something else may still hold the status icon, so its handlers are cut off instead of
      // relying on the icon being freed.
      g_signal_handlers_disconnect_by_data(status_icon_.get(), this);
    }
    release_menu(std::exchange(menu_, nullptr));
    if (pixmaps_) g_variant_unref(pixmaps_);
  }

  // The order matters: menu and pixmaps must exist before publish() makes them readable on the
  // bus, and the status icon must exist because publish() may decide its visibility at once. On an
  // error the caller drops the object, and the destructor copes with the parts that were not set
  // up.
  Status init(const TrayConfig& config) {
    id_ = config.id;
    tooltip_ = config.tooltip;
    title_ = config.title;
    show_menu_on_left_click_ = config.show_menu_on_left_click;
    cancellable_ = Ref<GCancellable>(g_cancellable_new());
    if (auto st = set_menu(config.menu); !st) return st;
    // No icon bytes is allowed and leaves the icon blank; bytes that do not decode are an error.
    if (!config.icon.png.empty()) {
      icon_ = Ref<GdkPixbuf>(pixbuf_from_png(config.icon.png));
      if (!icon_) return Error("cannot decode the tray icon");
    }
    pixmaps_ = pixmap_list(icon_.get());
    make_status_icon();
    publish();
    return {};
  }

  // Builds the GTK menu completely before swapping it in, then replaces items_, the copy served on
  // the bus. Both have to change together, or a click would mean different things in the two
  // menus.
  Status set_menu(const Menu& menu) override {
    // Our own reference: a popped-up menu keeps one of its own meanwhile.
    GtkMenu* fresh = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
    for (const auto& item : menu.items) {
      GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      auto* id = new std::string(item.id);
      // The widget owns the id string and deletes it when it is finalized, so on_menu_item() can
      // read it without looking into items_.
      g_object_set_data_full(G_OBJECT(w), "appshell-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
      g_signal_connect(w, "activate", G_CALLBACK(&GtkTray::on_menu_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(fresh), w);
      gtk_widget_show(w);
    }
    release_menu(std::exchange(menu_, fresh));
    items_ = menu.items;
    // Hosts compare revisions to tell whether their layout is stale, so the number goes up before
    // the signal carries it. Parent 0 in the signal tells them to fetch the whole menu again.
    // During init() there is no bus yet and emit() drops the signal.
    ++revision_;
    emit_menu("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    return {};
  }

  Status set_tooltip(const std::string& tooltip) override {
    tooltip_ = tooltip;
    apply_tooltip();
    // The signal has no arguments; a host reads the ToolTip property again in response.
    emit_item("NewToolTip", nullptr);
    return {};
  }

  Status set_icon(const Image& icon) override {
    // An empty image leaves the current icon in place and reports success.
    if (icon.png.empty()) return {};
    Ref<GdkPixbuf> decoded(pixbuf_from_png(icon.png));
    // Decoding goes into a local first, so that a bad image leaves the old icon and pixmaps
    // untouched.
    if (!decoded) return Error("cannot decode the tray icon");
    icon_ = std::move(decoded);
    if (pixmaps_) g_variant_unref(pixmaps_);
    pixmaps_ = pixmap_list(icon_.get());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (status_icon_) gtk_status_icon_set_from_pixbuf(status_icon_.get(), icon_.get());
#pragma GCC diagnostic pop
    emit_item("NewIcon", nullptr);
    return {};
  }

  Status set_visible(bool visible) override {
    visible_ = visible;
    apply_status_icon_visibility();
    // On the bus the item is not withdrawn when hidden: it stays registered and its status becomes
    // Passive, which hosts take as a request to hide it.
    emit_item("NewStatus", g_variant_new("(s)", status()));
    return {};
  }

 private:
  const char* status() const { return visible_ ? "Active" : "Passive"; }

  // ---- the XEmbed status icon, for desktops without a watcher

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  void make_status_icon() {
    status_icon_ = Ref<GtkStatusIcon>(icon_ ? gtk_status_icon_new_from_pixbuf(icon_.get()) : gtk_status_icon_new());
    // Starts hidden whatever visible_ says, because it is not yet known whether a host will show
    // the bus item; otherwise both icons could appear for a moment. host_changed() shows it when
    // needed.
    gtk_status_icon_set_visible(status_icon_.get(), FALSE);
    gtk_status_icon_set_name(status_icon_.get(), item_id_.c_str());
    if (!title_.empty()) gtk_status_icon_set_title(status_icon_.get(), title_.c_str());
    apply_tooltip();
    g_signal_connect(status_icon_.get(), "button-press-event", G_CALLBACK(&GtkTray::on_button), this);
    g_signal_connect(status_icon_.get(), "button-release-event", G_CALLBACK(&GtkTray::on_button), this);
    g_signal_connect(status_icon_.get(), "activate", G_CALLBACK(&GtkTray::on_status_activate), this);
    g_signal_connect(status_icon_.get(), "popup-menu", G_CALLBACK(&GtkTray::on_status_popup), this);
  }

  void apply_tooltip() {
    if (status_icon_) gtk_status_icon_set_tooltip_text(status_icon_.get(), tooltip_.empty() ? nullptr : tooltip_.c_str());
  }

  void apply_status_icon_visibility() {
    if (status_icon_) gtk_status_icon_set_visible(status_icon_.get(), visible_ && !host_present_);
  }
#pragma GCC diagnostic pop

  // Handles both the press and the release signal. GDK reports a double click as an extra press
  // event, so a sink sees Down, Up, Down, DoubleClick, Up. Triple clicks and buttons other than
  // the first three are not reported.
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    TrayIconEvent e;
    switch (event->type) {
      case GDK_BUTTON_PRESS: e.state = MouseButtonState::Down; break;
      case GDK_BUTTON_RELEASE: e.state = MouseButtonState::Up; break;
      case GDK_2BUTTON_PRESS: e.kind = TrayIconEvent::Kind::DoubleClick; break;
      default: return FALSE;
    }
    if (event->button == 1) e.button = MouseButton::Left;
    else if (event->button == 2) e.button = MouseButton::Middle;
    else if (event->button == 3) e.button = MouseButton::Right;
    else return FALSE;
    e.position = {static_cast<std::int32_t>(event->x_root), static_cast<std::int32_t>(event->y_root)};
    if (self->sinks_.on_icon) self->sinks_.on_icon(e);
    return FALSE;  // the icon's own handling (activate, popup-menu) follows
  }

  static void on_status_activate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    // Left clicks have already been reported by on_button(), so nothing is sent to the sink here;
    // this only decides about the menu.
    if (self->show_menu_on_left_click_) self->popup_menu();
  }

  static void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<GtkTray*>(data)->popup_menu(); }

  void popup_menu() {
    if (menu_ != nullptr) gtk_menu_popup_at_pointer(menu_, nullptr);
  }

  static void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "appshell-id"));
    if (id && self->sinks_.on_menu) self->sinks_.on_menu(MenuEvent{*id});
  }

  // Destroying takes the menu off the screen and breaks GTK's references to it; the unref then
  // gives up the one set_menu() took. Null is accepted, for the first menu and for the destructor.
  static void release_menu(GtkMenu* menu) {
    if (!menu) return;
    gtk_widget_destroy(GTK_WIDGET(menu));  // harmless if already destroyed: we still hold it
    g_object_unref(menu);
  }

  // ---- the StatusNotifierItem and its menu on the bus

  void publish() {
    // From here the answer arrives in steps on the main loop: the watcher appears, the item
    // registers, the watcher is asked for a host, and host_changed() takes the result. Any step
    // that fails falls back to the status icon.
    bus_ = Ref<GDBusConnection>(open_session_connection());
    if (!bus_) {
      // Without a bus no callback will ever come, so the status icon is put to use right away.
      host_changed(false);
      return;
    }
    // The tables hold no state and serve every tray; the object concerned travels as the user data
    // of each registration.
    static const GDBusInterfaceVTable item_vtable{&GtkTray::on_item_call, &GtkTray::on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&GtkTray::on_menu_call, &GtkTray::on_menu_property, nullptr, {}};
    GDBusNodeInfo* item_node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    GDBusNodeInfo* menu_node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
    item_object_ = g_dbus_connection_register_object(bus_.get(), kItemPath, item_node->interfaces[0], &item_vtable,
                                                     this, nullptr, nullptr);
    menu_object_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, menu_node->interfaces[0], &menu_vtable,
                                                     this, nullptr, nullptr);
    // Registered objects keep their own reference to the interface description, so the parsed
    // nodes can go, also when registration failed.
    g_dbus_node_info_unref(item_node);
    g_dbus_node_info_unref(menu_node);
    // An item without its menu is of no use, so either failure leads to the status icon, and the
    // watcher is never told about the item.
    if (item_object_ == 0 || menu_object_ == 0) {
      host_changed(false);
      return;
    }
    // Subscribed before the watch starts, so a host that registers while the item is still
    // introducing itself is not missed.
    host_signal_ = g_dbus_connection_signal_subscribe(bus_.get(), kWatcherName, kWatcherName,
                                                      "StatusNotifierHostRegistered", kWatcherPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &GtkTray::on_host_registered, this,
                                                      nullptr);
    // GLib also calls the vanished handler when the name has no owner at the start. That is how a
    // desktop without a watcher gets the status icon. A watcher that restarts triggers the
    // appeared handler again, and the item registers anew.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &GtkTray::on_watcher_appeared, &GtkTray::on_watcher_vanished, this,
                                            nullptr);
  }

  // Whether a host shows the item; the status icon stands in while none does.
  void host_changed(bool present) {
    host_present_ = present;
    apply_status_icon_visibility();
  }

  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    // Registers the connection's unique name rather than an object path; by convention the watcher
    // then looks for the item at /StatusNotifierItem, which is kItemPath.
    const gchar* unique = g_dbus_connection_get_unique_name(bus);
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", unique), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_.get(),
                           &GtkTray::on_registered, self);
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<GtkTray*>(data)->host_changed(false);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      // A cancelled call can outlive the tray, so data must not be touched until this has been
      // ruled out.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<GtkTray*>(data)->host_changed(false);
      return;
    }
    g_variant_unref(reply);
    auto* self = static_cast<GtkTray*>(data);
    // A running watcher does not mean that anything displays its items, so acceptance is not
    // enough and the watcher is asked whether a host is registered.
    g_dbus_connection_call(self->bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_.get(),
                           &GtkTray::on_host_answer, self);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // A watcher that does not say is taken at its word that it serves a host.
      if (!cancelled) static_cast<GtkTray*>(data)->host_changed(true);
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Any type other than a boolean is treated like a missing answer and counts as a host being
    // present.
    const bool present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) ? g_variant_get_boolean(value) != FALSE
                                                                             : true;
    g_variant_unref(value);
    g_variant_unref(reply);
    static_cast<GtkTray*>(data)->host_changed(present);
  }

  static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                 gpointer data) {
    // Covers a host that starts after the watcher has answered that there is none: the status icon
    // gives way to it.
    static_cast<GtkTray*>(data)->host_changed(true);
  }

  void emit_item(const char* signal, GVariant* args) { emit(kItemPath, kItemInterface, signal, args); }
  void emit_menu(const char* signal, GVariant* args) { emit(kMenuPath, kMenuInterface, signal, args); }
  void emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    if (!bus_ || item_object_ == 0) {
      // The arguments arrive floating and sending would have consumed them. When nothing is sent
      // they are sunk and released here, so callers can pass a new variant without checking the
      // bus first.
      if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    // A null destination broadcasts the signal to whoever listens.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path, iface, signal, args, nullptr);
  }

  // A host reports a finished click, not its two halves, so Down and Up are both made up here at
  // the same position. The sink thus gets the sequence that on_button() delivers for a single
  // click.
  void activated(MouseButton button, gint x, gint y) {
    if (!sinks_.on_icon) return;
    TrayIconEvent e;
    e.button = button;
    e.position = {x, y};
    e.state = MouseButtonState::Down;
    sinks_.on_icon(e);
    e.state = MouseButtonState::Up;
    sinks_.on_icon(e);
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    const std::string_view m(method);
    // Each call is answered before its effect, so the host is not kept waiting while a sink runs.
    // All methods of the item return nothing, which lets one empty reply serve them all; Scroll is
    // accepted and otherwise ignored.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate" || m == "SecondaryActivate") {
      gint x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      // A host's primary activation is the left click on the icon.
      self->activated(m == "Activate" ? MouseButton::Left : MouseButton::Middle, x, y);
    } else if (m == "ContextMenu") {
      self->popup_menu();
    }
  }

  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    const std::string_view p(property);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(self->item_id_.c_str());
    if (p == "Title") return g_variant_new_string(self->title_.c_str());
    if (p == "Status") return g_variant_new_string(self->status());
    if (p == "WindowId") return g_variant_new_int32(0);
    // GDBus takes over one reference of a returned value that is not floating, so one is added
    // here to keep pixmaps_ alive for the next read.
    if (p == "IconPixmap") return g_variant_ref(self->pixmaps_);
    // A null builder makes an empty array. The same trick fills the icon slot of the tooltip
    // below.
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return g_variant_new("a(iiay)", nullptr);
    // Empty names send the host to the pixmaps, which carry the actual image.
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", g_variant_new("a(iiay)", nullptr), self->tooltip_.c_str(), "");
    // FALSE tells the host to send Activate for a primary click instead of opening the menu
    // itself.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Menu ids on the bus: 0 is the root, item i is i + 1.
  const MenuItem* menu_item(gint id) const {
    if (id < 1 || static_cast<std::size_t>(id) > items_.size()) return nullptr;
    return &items_[static_cast<std::size_t>(id) - 1];
  }

  // Returns a floating dictionary holding only the requested properties. An unknown id gives an
  // empty one, so callers that must report it check the id themselves.
  GVariant* menu_properties(gint id, GVariant* names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      if (wanted(names, "children-display")) {
        // Marks the root as having children, without which a host has no reason to show a menu.
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
    } else if (const MenuItem* item = menu_item(id)) {
      if (wanted(names, "label")) {
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(item->text).c_str()));
      }
      if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item->enabled));
      if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // Builds the subtree of one id to the given depth: 0 stops at the item itself and a negative
  // depth has no limit. GetLayout for the root with depth 1 lists each item with depth 0. The menu
  // is flat, so only the root gets children and the recursion ends after one level.
  GVariant* menu_layout(gint id, gint depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const gint child = static_cast<gint>(i) + 1;
        g_variant_builder_add(&children, "v", menu_layout(child, depth < 0 ? -1 : depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}@av)", id, menu_properties(id, names), g_variant_builder_end(&children));
  }

  // A click on an enabled item; false for an id the menu does not have.
  bool menu_event(gint id, std::string_view event) {
    const MenuItem* item = menu_item(id);
    // The root is a valid target with nothing to click, so it counts as known.
    if (item == nullptr) return id == 0;
    // Hosts also send events such as hovering or opening, which are accepted without effect. The
    // enabled flag is checked here as well because a host may be acting on an older layout.
    if (event == "clicked" && item->enabled && sinks_.on_menu) {
      const std::string chosen = item->id;  // the handler may replace the menu
      sinks_.on_menu(MenuEvent{chosen});
    }
    return true;
  }

  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    const std::string_view m(method);
    if (m == "GetLayout") {
      gint parent = 0, depth = -1;
      GVariant* names = nullptr;
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      // Checked before building, since menu_layout() would return an empty-looking item for an
      // unknown id instead of failing.
      if (parent != 0 && self->menu_item(parent) == nullptr) {
        g_variant_unref(names);
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
        return;
      }
      GVariant* layout = self->menu_layout(parent, depth, names);
      g_variant_unref(names);
      // The new tuple consumes the floating layout, and the reply consumes the tuple. The revision
      // lets the host match this layout to later LayoutUpdated signals.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, layout));
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      auto add = [&](gint id) {
        // Ids that are not in the menu are left out of the answer and do not fail the call.
        if (id == 0 || self->menu_item(id) != nullptr) {
          g_variant_builder_add(&out, "(i@a{sv})", id, self->menu_properties(id, names));
        }
      };
      // An empty id list asks for everything: with three items that is the root and ids 1 to 3,
      // four entries in all.
      if (g_variant_n_children(ids) == 0) {
        for (gint id = 0; id <= static_cast<gint>(self->items_.size()); ++id) add(id);
      } else {
        for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
          gint id = 0;
          g_variant_get_child(ids, i, "i", &id);
          add(id);
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (m == "GetProperty") {
      gint id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      // Fetches all properties of the id and picks one, so an unknown id and an unknown name both
      // end in the error below.
      GVariant* props = self->menu_properties(id, nullptr);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      // The lookup returned a reference of its own, so the floating dictionary can be freed before
      // the value is used.
      g_variant_unref(g_variant_ref_sink(props));
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      // The reply took its own reference, because the looked-up value is not floating.
      g_variant_unref(value);
    } else if (m == "Event") {
      gint id = 0;
      const gchar* event = nullptr;
      GVariant* payload = nullptr;
      guint32 timestamp = 0;
      g_variant_get(params, "(i&svu)", &id, &event, &payload, &timestamp);
      g_variant_unref(payload);
      // The name borrows its characters from the call's parameters, so it is copied before the
      // reply gives the invocation away.
      const std::string what(event);
      if (self->menu_item(id) == nullptr && id != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", id);
        return;
      }
      // Answered first: the handler may end the application.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->menu_event(id, what);
    } else if (m == "EventGroup") {
      GVariant* events = nullptr;
      g_variant_get(params, "(@a(isvu))", &events);
      // Works in two passes: the first sorts the events and collects unknown ids, then the reply
      // goes out, and only then do handlers run. Event names are copied into the list because the
      // variant they point into is released in between.
      std::vector<std::pair<gint, std::string>> todo;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      for (gsize i = 0; i < g_variant_n_children(events); ++i) {
        gint id = 0;
        const gchar* event = nullptr;
        GVariant* payload = nullptr;
        guint32 timestamp = 0;
        g_variant_get_child(events, i, "(i&svu)", &id, &event, &payload, &timestamp);
        g_variant_unref(payload);
        if (self->menu_item(id) == nullptr && id != 0) {
          g_variant_builder_add(&errors, "i", id);
        } else {
          todo.emplace_back(id, event);
        }
      }
      g_variant_unref(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (const auto& [id, event] : todo) self->menu_event(id, event);
    } else if (m == "AboutToShow") {
      // Nothing is filled in lazily: set_menu() announces each change through LayoutUpdated, so a
      // host never has to fetch again before opening the menu.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      // Two empty lists: no item needs an update, and no id is reported as wrong.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new("ai", nullptr),
                                                                      g_variant_new("ai", nullptr)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  // The answers are constants that do not depend on the menu, so the object passed as user data is
  // not used.
  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
    const std::string_view p(property);
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  detail::TraySinks sinks_;
  std::string item_id_;
  std::string id_;
  std::string tooltip_;
  std::string title_;
  bool show_menu_on_left_click_ = true;
  bool visible_ = true;
  // False until a host is confirmed; the status icon is nevertheless hidden at first, as
  // make_status_icon() sets that directly.
  bool host_present_ = false;

  // The menu as served on the bus; positions in it determine the ids, so replacing it gives the
  // ids new meanings.
  std::vector<MenuItem> items_;
  // Already 1 when the item is published, because init() sets the first menu beforehand.
  guint32 revision_ = 0;
  // The same menu as GTK widgets, for the status icon and for ContextMenu. This object owns one
  // reference, released through release_menu().
  GtkMenu* menu_ = nullptr;
  Ref<GdkPixbuf> icon_;
  // Owned reference to the icon converted once by pixmap_list(), so that property reads need no
  // conversion. Set before the item is published and replaced along with icon_.
  GVariant* pixmaps_ = nullptr;
  Ref<GtkStatusIcon> status_icon_;

  // Shared by all calls to the watcher, so a single cancel in the destructor reaches every one of
  // them.
  Ref<GCancellable> cancellable_;
  Ref<GDBusConnection> bus_;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint watch_ = 0;
  guint host_signal_ = 0;
};

}  // namespace

// Identifier org.example.app with icon id "main" or no id gives the item id org.example.app; icon
// id "sync" gives org.example.app.sync.
Result<std::unique_ptr<detail::TrayBackend>> make_tray(const TrayConfig& config, detail::TraySinks sinks,
                                                       const std::string& identifier) {
  // What a host remembers the item by: the application, and the icon's id
  // where an application has more than one.
  std::string item_id = config.id == "main" || config.id.empty() ? identifier : identifier + "." + config.id;
  // Allocated before init(), because init() gives the object's address to GTK and GDBus callbacks;
  // only the owning pointer moves afterwards.
  auto tray = std::make_unique<GtkTray>(std::move(sinks), std::move(item_id));
  // Returning here destroys the half-built tray, whose destructor undoes whatever init() had
  // reached.
  if (auto st = tray->init(config); !st) return st.error();
  return std::unique_ptr<detail::TrayBackend>(std::move(tray));
}

}  // namespace appshell::gtk
