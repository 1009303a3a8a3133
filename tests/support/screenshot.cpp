/*
 * Takes a snapshot of a web view on the UI thread and writes it as a PNG while the calling thread
 * waits on a future. The request travels as a heap-allocated Pending: the calling thread creates
 * it, the main-thread task passes it to WebKit, and on_snapshot frees it after setting the result.
 * Calling this on the UI thread would block the loop that has to run the task and the callback.
 */
#include "screenshot.hpp"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <string>
#include <system_error>

namespace tq_test {

namespace {

struct Pending {
  std::promise<appshell::Status> done;
  std::string path;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back from the C callback's pointer, so each return below frees it.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    std::string why = error != nullptr ? error->message : "no snapshot";
    if (error != nullptr) g_error_free(error);
    pending->done.set_value(appshell::Error("snapshot failed: " + why));
    return;
  }
  cairo_status_t written = cairo_surface_write_to_png(surface, pending->path.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    pending->done.set_value(appshell::Error(std::string("cannot write the PNG: ") + cairo_status_to_string(written)));
  } else {
    pending->done.set_value(appshell::Status{});
  }
}

}  // namespace

appshell::Status save_page_png(appshell::AppHandle& app, const appshell::WebviewWindow& window,
                               const std::filesystem::path& path, std::chrono::milliseconds limit,
                               PageBackground background) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return appshell::Error("cannot create " + path.parent_path().string() + ": " + ec.message());
  auto pending = std::make_unique<Pending>();
  pending->path = path.string();
  // The future is taken before release() gives the object away; afterwards it may be freed at any
  // moment.
  auto result = pending->done.get_future();
  const WebKitSnapshotOptions options = background == PageBackground::Transparent
                                            ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                            : WEBKIT_SNAPSHOT_OPTIONS_NONE;
  auto queued = app.run_on_main_thread([window, options, p = pending.release()]() mutable {
    auto started = window.with_webview([&](appshell::PlatformWebview view) {
      webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, options, nullptr, on_snapshot, p);
      // Null marks that WebKit's callback now owns the object. If the pointer is still set below,
      // no snapshot was started, so the task must answer and free it itself.
      p = nullptr;
    });
    if (p != nullptr) {
      p->done.set_value(started.ok() ? appshell::Error("the window has no web view") : started.error());
      delete p;
    }
  });
  if (!queued) return queued;
  // After a timeout the snapshot may still finish; its Pending stays alive for that, and the file
  // may then appear late.
  if (result.wait_for(limit) != std::future_status::ready) return appshell::Error("no snapshot in time");
  return result.get();
}

}  // namespace tq_test
