// Shared pieces of the GTK backend: owners for GObject references and a few
// conversions. Backend-internal.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <utility>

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

// The backend's process-wide pieces that windows need.
struct Shared {
  detail::BackendHost* host = nullptr;
  const Context* context = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool developer_extras = false;
};

// Paths of the file: URIs of a text/uri-list drop; other URIs are skipped.
std::vector<std::string> paths_from_uris(const char* const* uris);

std::unique_ptr<detail::WindowBackend> make_window(Shared& shared, const std::string& label, const WindowConfig& config,
                                                   const detail::WindowSetup& setup, std::string& error);
Monitor monitor_info(GdkMonitor* monitor);

Result<std::unique_ptr<detail::TrayBackend>> make_tray(const TrayConfig& config, detail::TraySinks sinks,
                                                       const std::string& identifier);

}  // namespace appshell::gtk
