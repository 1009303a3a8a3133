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
// the web process of the live ones (one process for all windows). A change a
// page makes to its local storage is raised as a "storage" event in the pages
// of the same origin in every other view, which WebKit does not do between
// pages of one process. When the shared process ends, every page that lived
// in it is loaded again.
class ViewGroup {
 public:
  ViewGroup() = default;
  ViewGroup(const ViewGroup&) = delete;
  ViewGroup& operator=(const ViewGroup&) = delete;
  ~ViewGroup();

  // A live view for a new view to be related to, or null for the first.
  WebKitWebView* related() const;
  // Adds a view before its first load: puts the storage script for the pages
  // the setup names and its message handler into the view's `manager`, and
  // watches the view's process and its end.
  bool add(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager,
           const detail::WindowSetup& setup, std::string& error);

 private:
  struct Member {
    std::string label;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;
    std::string url;  // the first page, for a view that had none yet when its process ended
  };
  static void on_storage_change(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static void on_view_destroy(GtkWidget* view, gpointer data);
  static gboolean on_reload(gpointer data);
  void forget(Member& member);

  std::vector<Member> members_;
  std::vector<WebKitWebView*> ended_;  // views whose web process ended, until they load again
  WebKitWebProcessTerminationReason reason_ = WEBKIT_WEB_PROCESS_CRASHED;
  guint reload_source_ = 0;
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
