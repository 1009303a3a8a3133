// The app's web views as one group: one web process for all of them, the
// order in which their first pages load, "storage" events between their pages,
// and their pages loaded again when that process ends.
#include <algorithm>
#include <cstdio>

#include "first_paint_js.hpp"
#include "gtk/gtk_common.hpp"
#include "storage_events_js.hpp"

namespace appshell::gtk {

namespace {

// A window hands its view to add(), which injects two scripts, connects the signals and stores a
// Member; the first load comes later. A page then starts through shown(), wanted() or
// load_waiting(). The flags started and painting decide whose turn it is: pages that wait their
// turn stay back while a painting flag is set. First paint, load failure, process end, view
// destruction and a timer clear that flag. The callbacks share members_ and ended_, and each of
// the three source ids is zero while its callback is not pending.
constexpr const char* kStorageHandler = "appshell_storage";
constexpr const char* kPaintedHandler = "appshell_painted";
// How long the pages of hidden windows wait at most for a shown page's first paint.
constexpr guint kPaintWaitMs = 2000;

// Raises the change in the receiving page; both values are arguments.
constexpr const char* kRaiseBody =
    "const raise = window.__APPSHELL_STORAGE_EVENT__; if (raise) raise(change, url); return null;";

// The text completes the sentence that on_reload logs; a reason outside the three cases reads as
// "ended".
const char* describe(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended on request";
  }
  return "ended";
}

void on_raise_done(GObject* object, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (v) g_object_unref(v);
  if (error) g_error_free(error);  // the page went away meanwhile
}

}  // namespace

std::string uri_origin(const char* uri) {
  if (!uri || !*uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    out = std::string(scheme) + "://" + host;
    if (int port = g_uri_get_port(parsed); port >= 0) out += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return out;
}

ViewGroup::~ViewGroup() {
  // The sources and signal handlers hold this object as a raw pointer, so both must go before the
  // group does.
  for (guint source : {reload_source_, idle_source_, overdue_source_})
    if (source) g_source_remove(source);
  for (auto& m : members_) forget(m);
}

// The oldest view still in the group. Since on_view_destroy erases entries, the next view takes
// over this role when the first is destroyed. Null means the caller has to start from the web
// context.
WebKitWebView* ViewGroup::related() const { return members_.empty() ? nullptr : members_.front().view; }

// A false return comes before a signal is connected or a Member stored, so the group has nothing
// to undo. The manager must belong to this view alone: on_painted and on_storage_change find the
// sending view by it.
bool ViewGroup::add(const std::string& label, WebKitWebView* view, WebKitUserContentManager* manager,
                    const detail::WindowSetup& setup, std::string& error) {
  std::vector<const gchar*> allow;
  for (const auto& o : setup.script_origins) allow.push_back(o.c_str());
  allow.push_back(nullptr);
  for (const char* source : {detail::kStorageEventsJs, detail::kFirstPaintJs}) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  for (const char* name : {kStorageHandler, kPaintedHandler}) {
    if (!webkit_user_content_manager_register_script_message_handler(manager, name)) {
      error = std::string("cannot register the ") + name + " handler";
      return false;
    }
  }
  // The detail after "::" must equal the name registered above, or the message arrives and no
  // callback runs.
  g_signal_connect(manager, "script-message-received::appshell_storage", G_CALLBACK(&ViewGroup::on_storage_change),
                   this);
  g_signal_connect(manager, "script-message-received::appshell_painted", G_CALLBACK(&ViewGroup::on_painted), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&ViewGroup::on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&ViewGroup::on_process_terminated), this);
  g_signal_connect(view, "destroy", G_CALLBACK(&ViewGroup::on_view_destroy), this);
  // This may move the stored members, so a pointer from find() must not be kept across an add().
  members_.push_back(Member{label, view, manager, setup.url});
  // Its page waits for the window to be shown, or loads once the loop is idle
  // and no shown page is still on its way to its first paint.
  if (!idle_source_) idle_source_ = g_idle_add(&ViewGroup::on_idle, this);
  return true;
}

ViewGroup::Member* ViewGroup::find(WebKitWebView* view) {
  auto it = std::find_if(members_.begin(), members_.end(), [view](const Member& m) { return m.view == view; });
  return it == members_.end() ? nullptr : &*it;
}

void ViewGroup::shown(WebKitWebView* view) {
  Member* m = find(view);
  if (m && !m->started) load(*m, true);
}

// Brings a page forward because something needs it, but without the painting flag, so the other
// pages do not wait for it.
void ViewGroup::wanted(WebKitWebView* view) {
  Member* m = find(view);
  if (m && !m->started) load(*m, false);
}

void ViewGroup::load(Member& member, bool painting) {
  member.started = true;
  member.painting = painting;
  if (painting) {
    // There is one timer for all shown pages and each new one restarts it: with pages shown at 0
    // ms and 1500 ms it fires at 3500 ms, not at 2000 ms.
    if (overdue_source_) g_source_remove(overdue_source_);
    overdue_source_ = g_timeout_add(kPaintWaitMs, &ViewGroup::on_paint_overdue, this);
  }
  webkit_web_view_load_uri(member.view, member.url.c_str());
}

// Called after each event that may end the wait. It does nothing while a page is still painting,
// and started keeps a page from being loaded twice, so extra calls do no harm.
void ViewGroup::load_waiting() {
  if (std::any_of(members_.begin(), members_.end(), [](const Member& m) { return m.painting; })) return;
  if (overdue_source_) {
    g_source_remove(overdue_source_);
    overdue_source_ = 0;
  }
  for (auto& m : members_)
    if (!m.started) load(m, false);
}

gboolean ViewGroup::on_idle(gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first; a stale id would
  // block the next g_idle_add and reach g_source_remove in the destructor.
  self->idle_source_ = 0;
  self->load_waiting();
  return G_SOURCE_REMOVE;
}

gboolean ViewGroup::on_paint_overdue(gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  self->overdue_source_ = 0;
  // Gives up on all painting pages together; a paint message that comes later finds no flag and
  // changes nothing.
  for (auto& m : self->members_) m.painting = false;
  self->load_waiting();
  return G_SOURCE_REMOVE;
}

void ViewGroup::on_painted(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  for (auto& m : self->members_) {
    if (m.manager != manager || !m.painting) continue;
    m.painting = false;
    self->load_waiting();
    return;
  }
}

gboolean ViewGroup::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  if (Member* m = self->find(view); m && m->painting) {
    m->painting = false;
    self->load_waiting();
  }
  // FALSE lets the emission go on to the window's own load-failed handler, which is connected
  // after this one.
  return FALSE;
}

void ViewGroup::forget(Member& member) {
  g_signal_handlers_disconnect_by_data(member.view, this);
  g_signal_handlers_disconnect_by_data(member.manager, this);
}

void ViewGroup::on_storage_change(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  auto from = std::find_if(self->members_.begin(), self->members_.end(),
                           [manager](const Member& m) { return m.manager == manager; });
  if (from == self->members_.end()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string change = text ? text : "";
  g_free(text);
  // Where the change was made is the view's own knowledge, not the page's word.
  const char* uri = webkit_web_view_get_uri(from->view);
  std::string origin = uri_origin(uri);
  // A non-empty origin also proves that uri is not null, which the string below relies on.
  if (origin.empty()) return;
  std::string url = uri;
  for (const auto& m : self->members_) {
    // The page that made the change is left out, as storage events are meant for the other
    // documents. A view without a page has an empty origin and drops out by the comparison.
    if (m.view == from->view || uri_origin(webkit_web_view_get_uri(m.view)) != origin) continue;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "change", "s", change.c_str());
    g_variant_dict_insert(&dict, "url", "s", url.c_str());
    webkit_web_view_call_async_javascript_function(m.view, kRaiseBody, -1, g_variant_dict_end(&dict), nullptr,
                                                   nullptr, nullptr, &on_raise_done, nullptr);
  }
}

void ViewGroup::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  // Every view of the process hears of its end at once; they are loaded
  // again together, in the order they were made, once all have heard.
  if (std::find(self->ended_.begin(), self->ended_.end(), view) == self->ended_.end()) self->ended_.push_back(view);
  self->reason_ = reason;
  // This page can no longer report its paint, so it must not hold the others back; on_reload calls
  // load_waiting afterwards.
  if (Member* m = self->find(view)) m->painting = false;
  if (!self->reload_source_) self->reload_source_ = g_idle_add(&ViewGroup::on_reload, self);
}

gboolean ViewGroup::on_reload(gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  self->reload_source_ = 0;
  std::vector<std::pair<WebKitWebView*, std::string>> reload;
  std::string labels;
  for (const auto& m : self->members_) {
    if (std::find(self->ended_.begin(), self->ended_.end(), m.view) == self->ended_.end()) continue;
    reload.emplace_back(m.view, m.url);
    labels += (labels.empty() ? "" : ", ") + m.label;
  }
  self->ended_.clear();
  if (reload.empty()) return G_SOURCE_REMOVE;
  std::fprintf(stderr, "[appshell] the web process %s; loading the pages again (windows %s)\n",
               describe(self->reason_), labels.c_str());
  for (const auto& [view, first] : reload) {
    // A view that has no address yet has nothing to reload and gets its first page instead.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && *uri)
      webkit_web_view_reload(view);
    else
      webkit_web_view_load_uri(view, first.c_str());
  }
  self->load_waiting();
  return G_SOURCE_REMOVE;
}

void ViewGroup::on_view_destroy(GtkWidget* view, gpointer data) {
  auto* self = static_cast<ViewGroup*>(data);
  auto* web = WEBKIT_WEB_VIEW(view);
  // on_reload matches by pointer, so a destroyed view must not stay in this list.
  std::erase(self->ended_, web);
  auto it = std::find_if(self->members_.begin(), self->members_.end(), [web](const Member& m) { return m.view == web; });
  if (it == self->members_.end()) return;
  // Read before the erase ends the member. If this was the last painting page, the waiting ones
  // can load now instead of at the timeout.
  bool painting = it->painting;
  self->forget(*it);
  self->members_.erase(it);
  if (painting) self->load_waiting();
}

}  // namespace appshell::gtk
