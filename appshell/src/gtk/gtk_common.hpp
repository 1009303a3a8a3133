// Shared pieces of the GTK backend: owners for GObject references and a few
// conversions. Backend-internal.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "appshell/backend.hpp"

namespace appshell::gtk {

// Owns one reference of a GObject.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // takes over a reference
  static Ref acquire(T* p) { return Ref(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A pixbuf from PNG bytes, or null.
GdkPixbuf* pixbuf_from_png(std::span<const unsigned char> png);

// Every web view of the app, in the order they were made. A new view joins
// the web process of the live ones (one process for all windows). The page of
// a shown window loads at once; those of hidden windows wait until the shown
// windows' pages have painted their first content (at most a moment, and no
// longer than something asks for them), so that they do not hold up that
// paint on the process's one thread. A change a page makes to its local
// storage is raised as a "storage" event in the pages of the same origin in
// every other view, once, whether or not WebKit raises it too. When the shared
// process ends, every page that lived in it is loaded again.
class ViewGroup {
 public:
  ViewGroup() = default;
  ViewGroup(const ViewGroup&) = delete;
  ViewGroup& operator=(const ViewGroup&) = delete;
  ~ViewGroup();

  // A live view for a new view to be related to, or null for the first.
  WebKitWebView* related() const;
  // Adds a view: puts the backend's page scripts (for the pages the setup
  // names) and their message handlers into the view's `manager`, watches the
  // view's process and its end, and loads the setup's page when its turn
  // comes.
  bool add(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager,
           const detail::WindowSetup& setup, std::string& error);
  // The view's window is being shown: its page loads now if it has not yet,
  // and the pages of hidden windows wait for its first paint.
  void shown(WebKitWebView* view);
  // Something needs the view's page: it loads now if it has not yet.
  void wanted(WebKitWebView* view);

 private:
  struct Member {
    std::string label;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;
    std::string url;        // the first page
    bool started = false;   // its first page was asked for
    bool painting = false;  // shown, and its page has not painted yet
  };
  Member* find(WebKitWebView* view);
  void load(Member& member, bool painting);
  // Loads the waiting pages unless a shown page is still on its way to its first paint.
  void load_waiting();
  static gboolean on_idle(gpointer data);
  static gboolean on_paint_overdue(gpointer data);
  static void on_painted(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
  static void on_storage_change(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static void on_view_destroy(GtkWidget* view, gpointer data);
  static gboolean on_reload(gpointer data);
  void forget(Member& member);

  std::vector<Member> members_;
  std::vector<WebKitWebView*> ended_;  // views whose web process ended, until they load again
  WebKitWebProcessTerminationReason reason_ = WEBKIT_WEB_PROCESS_CRASHED;
  guint reload_source_ = 0;
  guint idle_source_ = 0;
  guint overdue_source_ = 0;
};

// The scheme and authority of a URI ("tq://localhost"), or empty.
std::string uri_origin(const char* uri);

// The backend's process-wide pieces that windows need.
struct Shared {
  detail::BackendHost* host = nullptr;
  const Context* context = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool developer_extras = false;
  ViewGroup views;
};

// Paths of the file: URIs of a text/uri-list drop; other URIs are skipped.
std::vector<std::string> paths_from_uris(const char* const* uris);

std::unique_ptr<detail::WindowBackend> make_window(Shared& shared, const std::string& label, const WindowConfig& config,
                                                   const detail::WindowSetup& setup, std::string& error);
Monitor monitor_info(GdkMonitor* monitor);

Result<std::unique_ptr<detail::TrayBackend>> make_tray(const TrayConfig& config, detail::TraySinks sinks,
                                                       const std::string& identifier);

}  // namespace appshell::gtk
