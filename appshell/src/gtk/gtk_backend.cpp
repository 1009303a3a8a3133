// The GTK3 + WebKitGTK backend: event loop, the shared web context with its
// persistent data, the app scheme, monitors.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "gtk/gtk_common.hpp"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is the layer's result type.
#undef Status
#include <libsoup/soup.h>

namespace appshell::gtk {

// Returns a reference the caller must release, or null for empty, undecodable or non-PNG bytes.
GdkPixbuf* pixbuf_from_png(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf and lets go of it below, so the caller's reference has to be
    // taken here.
    if (out) g_object_ref(out);
  } else {
    // A loader must be closed before its last reference goes, after a failed write too, or
    // GdkPixbuf warns when it is finalized.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

std::vector<std::string> paths_from_uris(const char* const* uris) {
  std::vector<std::string> out;
  if (!uris) return out;
  for (auto* u = uris; *u; ++u) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*u, &host, nullptr);  // file: URIs only
    // A file on another host is not the local file of the same path.
    bool local = path && (!host || std::string_view(host) == "localhost");
    if (local) out.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return out;
}

// GDK reports logical units, so everything is multiplied by the scale factor: at scale 2, a
// 1280x720 monitor at x 1280 becomes 2560x1440 at x 2560. A null monitor gives a default Monitor.
Monitor monitor_info(GdkMonitor* monitor) {
  Monitor m;
  if (!monitor) return m;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &w);
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.position = {g.x * scale, g.y * scale};
  m.size = {g.width * scale, g.height * scale};
  m.work_area_position = {w.x * scale, w.y * scale};
  m.work_area_size = {w.width * scale, w.height * scale};
  m.scale_factor = scale;
  return m;
}

namespace {

// A relative or empty value of the variable is ignored, and the fallback is placed under HOME:
// with HOME=/home/u and ".cache" the result is "/home/u/.cache". Without a HOME it is placed under
// /tmp.
std::string xdg_dir(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallback;
}

// The part of a tq: URI after the authority, without query or fragment.
std::string request_path(const char* uri) {
  std::string_view u(uri ? uri : "");
  constexpr std::string_view base = "tq://localhost";
  if (u.substr(0, base.size()) != base) return {};
  u.remove_prefix(base.size());
  if (!u.empty() && u.front() != '/' && u.front() != '?' && u.front() != '#') return {};  // another host
  auto end = u.find_first_of("?#");
  return std::string(u.substr(0, end));
}

// The host told about a lost display connection (one backend per process
// talks to the display).
std::atomic<detail::BackendHost*> g_display_lost_host{nullptr};

class GtkBackend final : public detail::Backend {
 public:
  ~GtkBackend() override {
    if (shared_.host) {
      // The compare-and-swap clears the global only if it still names this backend's host. After
      // an init that failed before storing it, nothing is changed.
      detail::BackendHost* expected = shared_.host;
      g_display_lost_host.compare_exchange_strong(expected, nullptr);
    }
    if (wake_source_) g_source_remove(wake_source_);
    if (shared_.web_context) g_object_unref(shared_.web_context);
  }

  Status init(detail::BackendHost& host, const Context& context) override {
    // Host and context are kept as pointers, so both must outlive the backend.
    shared_.host = &host;
    shared_.context = &context;
    shared_.developer_extras = context.dev_url.has_value();
    // Window placement, input shapes and focus hand-over need X11 (XWayland is fine).
    gdk_set_allowed_backends("x11");
    // GDK reads the allowed backends while opening the display, so the restriction above has to
    // come before this call.
    if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display (is DISPLAY set?)");
    // When the X server goes away (it ended, or the session is being torn
    // down), Xlib calls this handler and ends the process when it returns;
    // the default one would end it without the app's exit handling.
    g_display_lost_host.store(&host);
    // Installed after the host is stored, so that the handler finds it.
    XSetIOErrorHandler(&GtkBackend::on_x_io_error);

    // One web context and one persistent data store for every window, so
    // local storage, its events and broadcast channels span the windows.
    std::string data = xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + context.package.identifier + "/webview";
    std::string cache = xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + context.package.identifier + "/webview";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::create_directories(cache, ec);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    shared_.web_context = webkit_web_context_new_with_website_data_manager(manager);
    // The web context holds its own reference to the data manager.
    g_object_unref(manager);
    webkit_web_context_set_cache_model(shared_.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The backend itself is the callback's data and no destroy notice is given, so it must stay at
    // the same address for as long as requests can arrive.
    webkit_web_context_register_uri_scheme(shared_.web_context, "tq", &GtkBackend::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared_.web_context);
    // Pages of the scheme count as a secure context, which some web APIs insist on; the next call
    // lets the scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "tq");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tq");
    return {};
  }

  static int on_x_io_error(Display*) {
    // The exchange empties the global, so the host is told at most once even if the handler is
    // entered again.
    if (auto* host = g_display_lost_host.exchange(nullptr)) host->on_display_lost();
    // Leaves without running exit handlers or static destructors, which could touch the dead
    // display.
    std::_Exit(1);
  }

  void run_loop() override { gtk_main(); }
  void quit_loop() override { gtk_main_quit(); }

  void wake() override {
    // Any thread. One pending source at a time; drain() takes everything queued.
    std::lock_guard lock(wake_mutex_);
    if (wake_source_) return;
    // The id is stored under the lock because the loop thread may run on_wake before this call
    // returns; on_wake then waits for the lock and clears the id after it was set, not before.
    wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::on_wake, this, nullptr);
  }

  Result<std::unique_ptr<detail::WindowBackend>> create_window(const std::string& label, const WindowConfig& config,
                                                               const detail::WindowSetup& setup) override {
    std::string error;
    // A null window means failure, with the reason left in error.
    auto window = make_window(shared_, label, config, setup, error);
    if (!window) return Error(error);
    return Result<std::unique_ptr<detail::WindowBackend>>(std::move(window));
  }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return out;
  }

  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // X11 need not have a primary monitor, so the first one stands in; the result is empty only
    // when there are no monitors.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return monitor_info(m);
  }

  PhysicalPosition cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    // The pointer position is in logical units too and takes the scale of the monitor it is on:
    // (100, 50) at scale 2 becomes (200, 100).
    int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor_at_point(display, x, y));
    return {x * scale, y * scale};
  }

  Result<std::unique_ptr<detail::TrayBackend>> create_tray(const TrayConfig& config, detail::TraySinks sinks) override {
    // Reads the context, so init() must have run.
    return make_tray(config, std::move(sinks), shared_.context->package.identifier);
  }

 private:
  static gboolean on_wake(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    {
      std::lock_guard lock(self->wake_mutex_);
      // Cleared before draining, so that work queued during drain() schedules another round
      // instead of being taken for already announced. The lock is released first because drain()
      // may lead back to wake(), and the mutex is not recursive.
      self->wake_source_ = 0;
    }
    self->shared_.host->drain();
    return G_SOURCE_REMOVE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
    // request_path() returns an empty string both for a foreign host and for the bare origin; the
    // comparison lets the bare origin through to the host with an empty path.
    if (path.empty() && std::string_view(webkit_uri_scheme_request_get_uri(request)) != "tq://localhost") {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto response = self->shared_.host->on_asset_request(path);
    // Copies the body, since WebKit reads the stream after this function has returned and the
    // response is gone.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(r, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    // Appending rather than replacing keeps headers that occur more than once.
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(r, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, r);
    // The request keeps what it needs, so the references made here are all dropped.
    g_object_unref(r);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  Shared shared_;
  std::mutex wake_mutex_;
  // Zero means no wake is pending; GLib source ids are never zero. Guarded by wake_mutex_, except
  // in the destructor.
  guint wake_source_ = 0;
};

}  // namespace
}  // namespace appshell::gtk

namespace appshell::detail {

// Construction touches no display; that begins in init().
std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace appshell::detail
