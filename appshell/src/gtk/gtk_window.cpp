// One window of the GTK backend: a GtkWindow holding a WebKitWebView, its
// flags, geometry, the page bridge (script message handler with reply,
// deliveries as function arguments), navigation policy and file drops.
#include <algorithm>
#include <cmath>

#include "gtk/gtk_common.hpp"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is the layer's result type.
#undef Status

namespace appshell::gtk {

namespace {

// Turns one window's configuration and later calls into GTK and WebKit calls, and their signals
// into events for the host. make_window creates the object and runs build(), which connects the
// signals with the object as raw data. Scripts for the page depend on committed_: until it is set,
// deliver() drops messages while eval_function() queues calls, released by the first commit or
// failed load. GTK works in logical units, so physical values are divided by the scale factor on
// the way in and multiplied by it on the way out. File drags share drag_inside_, requests_ and
// leave_source_.
int round_to_int(double v) {
  // NaN would pass both comparisons below, since they are false for it, and reach the cast.
  if (!std::isfinite(v)) return 0;
  v = std::round(v);
  // Clamped before the cast, because converting a double outside the range of int is undefined:
  // 3e9 gives 2147483647 and -3e9 gives -2147483647.
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483647.0) return -2147483647;
  return static_cast<int>(v);
}

// Signal handlers and idle callbacks get this object as a raw pointer, so it must stay at one
// address from build() until the destructor has disconnected them.
class GtkWindowBackend final : public detail::WindowBackend {
 public:
  GtkWindowBackend(Shared& shared, std::string label, WindowConfig config)
      : shared_(shared), label_(std::move(label)), config_(std::move(config)) {}

  // The handlers go first, so destroying the window here does not call on_destroy on an object
  // that is being torn down and sends no Destroyed event. Only handlers with this object as data
  // are cut; the ViewGroup's own stay connected, so it still hears the view's "destroy" and drops
  // its entry.
  ~GtkWindowBackend() override {
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_.get(), this);
      if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
      if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
      if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
    }
    if (leave_source_) g_source_remove(leave_source_);
    // Calls still waiting for the first page get an error, so their callers are not left without
    // an answer.
    for (auto& e : waiting_evals_)
      if (e.done) e.done(Error("the window is gone"));
  }

  // On false the object is only partly built. make_window then deletes it, and the destructor
  // copes because it checks each reference before using it.
  bool build(const detail::WindowSetup& setup, std::string& error) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = Ref<GtkWindow>::acquire(GTK_WINDOW(win));
    GtkWindow* w = window_.get();
    gtk_window_set_title(w, config_.title.c_str());
    gtk_window_set_decorated(w, config_.decorations);
    gtk_window_set_deletable(w, config_.closable);
    gtk_window_set_keep_above(w, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, config_.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, config_.skip_taskbar);
    gtk_window_set_accept_focus(w, config_.focusable);
    gtk_window_set_focus_on_map(w, config_.focusable && config_.focus);
    // The visual has to be set before the window is realized. A screen without an RGBA visual
    // keeps the default one; app-paintable keeps GTK from drawing the theme's background.
    if (config_.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(win);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
      gtk_widget_set_app_paintable(win, TRUE);
    }
    gtk_window_set_resizable(w, config_.resizable);
    if (config_.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // A position counts only when both coordinates are given; x or y alone is ignored.
    if (config_.x && config_.y) gtk_window_move(w, round_to_int(*config_.x), round_to_int(*config_.y));
    if (GdkPixbuf* icon = pixbuf_from_png(shared_.context->default_window_icon_png)) {
      gtk_window_set_icon(w, icon);
      g_object_unref(icon);
    }

    // The page bridge: the bootstrap script (app origin, top frame) and the
    // message handler with reply.
    manager_ = Ref<WebKitUserContentManager>(webkit_user_content_manager_new());
    // The array borrows the strings of setup and ends with a null pointer, which marks the end of
    // the list.
    std::vector<const gchar*> allow;
    for (const auto& o : setup.script_origins) allow.push_back(o.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(setup.bootstrap_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(manager_.get(), script);
    webkit_user_script_unref(script);
    // Registering fails if the name is already taken on this manager. The signal detail below has
    // to repeat the same name.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager_.get(), "appshell_ipc",
                                                                                nullptr)) {
      error = "cannot register the IPC handler";
      return false;
    }
    g_signal_connect(manager_.get(), "script-message-with-reply-received::appshell_ipc",
                     G_CALLBACK(&GtkWindowBackend::on_script_message), this);

    // Every view after the first joins the first's web process (and so its
    // web context).
    WebKitWebView* related = shared_.views.related();
    // The related view passes on its process, but the content manager is given separately for
    // every view. It has to be this window's own, since the bridge handler and the ViewGroup tell
    // windows apart by it.
    GtkWidget* view = GTK_WIDGET(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", manager_.get(), nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_.web_context,
                                                        "user-content-manager", manager_.get(), nullptr));
    view_ = Ref<WebKitWebView>::acquire(WEBKIT_WEB_VIEW(view));
    // Comes before the window connects its own load handlers, so on "load-failed" the group's
    // handler runs first.
    if (!shared_.views.add(label_, view_.get(), manager_.get(), setup, error)) return false;
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_enable_developer_extras(settings, shared_.developer_extras);
    const char* log = std::getenv("APPSHELL_LOG");
    if (log && std::string_view(log) == "debug") webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    if (config_.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_.get(), &clear);
      // A transparent window is an overlay: small cards drawn over the
      // desktop, with no backdrop filters or 3D layers that need WebKit's
      // accelerated compositing. Without it the view keeps no compositor of
      // its own (a GL context and its buffers, tens of MB with software GL)
      // and draws through the plain path.
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWindowBackend::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWindowBackend::on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkWindowBackend::on_load_failed), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkWindowBackend::on_button_press), this);
    // Without this option no drag handler is connected and drags over the view stay with WebKit.
    if (config_.drag_drop_enabled) {
      g_signal_connect(view, "drag-motion", G_CALLBACK(&GtkWindowBackend::on_drag_motion), this);
      g_signal_connect(view, "drag-leave", G_CALLBACK(&GtkWindowBackend::on_drag_leave), this);
      g_signal_connect(view, "drag-drop", G_CALLBACK(&GtkWindowBackend::on_drag_drop), this);
      g_signal_connect(view, "drag-data-received", G_CALLBACK(&GtkWindowBackend::on_drag_data), this);
    }
    gtk_container_add(GTK_CONTAINER(win), view);
    gtk_widget_show(view);
    // The declared size, once the view is there (see apply_size).
    apply_size(config_.width, config_.height);

    // Connected before show() is called below, so the events of the first appearance already reach
    // the host.
    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkWindowBackend::on_delete), this);
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkWindowBackend::on_destroy), this);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkWindowBackend::on_focus), this);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkWindowBackend::on_focus), this);
    g_signal_connect(win, "configure-event", G_CALLBACK(&GtkWindowBackend::on_configure), this);
    g_signal_connect(win, "window-state-event", G_CALLBACK(&GtkWindowBackend::on_window_state), this);
    g_signal_connect(win, "notify::scale-factor", G_CALLBACK(&GtkWindowBackend::on_scale), this);

    // The page loads when the window is shown, when something asks for it,
    // or when the turn of hidden windows' pages comes (ViewGroup).
    if (config_.visible) show();
    return true;
  }

  // ---- WindowBackend

  void show() override {
    // The page is asked for before the window appears, and as a painting one, so the pages of
    // hidden windows wait for it. If it has already started, this changes nothing.
    shared_.views.shown(view_.get());
    GtkWindow* w = window_.get();
    gtk_widget_show(GTK_WIDGET(w));
    if (config_.focusable && config_.focus) gtk_window_present(w);
    // The shape belongs to the GdkWindow and not to the widget, so it is applied again each time
    // the window is shown.
    if (ignore_cursor_) apply_input_shape();
  }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_.get())); }
  void destroy() override {
    // The "destroy" signal sets destroyed_, so a second call does nothing.
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
  void minimize() override { gtk_window_iconify(window_.get()); }
  void unminimize() override { gtk_window_deiconify(window_.get()); }
  Status set_focus() override {
    if (!config_.focusable) return Error("the window cannot take the focus");
    // gtk_window_present would also show a hidden window, so a hidden one is left as it is and the
    // call still succeeds.
    if (gtk_widget_get_visible(GTK_WIDGET(window_.get()))) gtk_window_present(window_.get());
    return {};
  }
  bool is_visible() override { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }
  bool is_focused() override { return gtk_window_is_active(window_.get()); }
  // Follows the window-state events and not the requests, so it changes only when the window
  // system reports the new state.
  bool is_minimized() override { return iconified_; }

  // Physical sizes are brought to logical units first: 1601x900 at scale 2 becomes 800.5x450,
  // which apply_size rounds to 801x450.
  Status set_size(const Size& size) override {
    double scale = scale_factor();
    double w, h;
    if (auto* l = std::get_if<LogicalSize>(&size)) {
      w = l->width;
      h = l->height;
    } else {
      auto p = std::get<PhysicalSize>(size);
      w = p.width / scale;
      h = p.height / scale;
    }
    apply_size(w, h);
    return {};
  }
  Status set_position(const Position& position) override {
    double scale = scale_factor();
    if (auto* l = std::get_if<LogicalPosition>(&position)) {
      gtk_window_move(window_.get(), round_to_int(l->x), round_to_int(l->y));
    } else {
      auto p = std::get<PhysicalPosition>(position);
      // Rounds halves away from zero: a physical x of -15 at scale 2 is -7.5 and moves the window
      // to -8.
      gtk_window_move(window_.get(), round_to_int(p.x / scale), round_to_int(p.y / scale));
    }
    return {};
  }
  // For a visible window this is the corner of the frame, including the window manager's
  // decorations. Before that there is no frame to measure, so GTK's own idea of the position is
  // used.
  PhysicalPosition outer_position() override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      return {r.x * scale, r.y * scale};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_.get(), &x, &y);
    return {x * scale, y * scale};
  }
  // The origin of the GdkWindow lies inside the window manager's frame, so this can differ from
  // outer_position by the border and title bar. A hidden window reports the outer position for
  // both.
  PhysicalPosition inner_position() override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return {x * scale, y * scale};
    }
    return outer_position();
  }
  // The frame's size is known only for a visible window; otherwise the size without decorations
  // stands in for it.
  PhysicalSize outer_size() override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdk && gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      return {r.width * scale, r.height * scale};
    }
    return inner_size();
  }
  PhysicalSize inner_size() override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    int w = 0, h = 0;
    gtk_window_get_size(window_.get(), &w, &h);
    return {w * scale, h * scale};
  }
  // GTK 3 gives whole numbers only, so a fractional desktop scale does not show up here.
  double scale_factor() override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }
  std::optional<Monitor> current_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    // Tried in order: the monitor the window is on, the primary one, the first in the list. An
    // unrealized window has no GdkWindow, and a display may name no primary monitor, so each step
    // can come back empty.
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!m) m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return monitor_info(m);
  }

  Status set_always_on_top(bool v) override {
    config_.always_on_top = v;
    gtk_window_set_keep_above(window_.get(), v);
    return {};
  }
  Status set_focusable(bool v) override {
    config_.focusable = v;
    gtk_window_set_accept_focus(window_.get(), v);
    // Taking the focus on appearing needs both flags, as in build(); the focus setting itself is
    // left unchanged, so making the window focusable again brings the old behaviour back.
    gtk_window_set_focus_on_map(window_.get(), v && config_.focus);
    return {};
  }
  Status set_ignore_cursor_events(bool v) override {
    // Remembered as well as applied, because show() sets the shape again from this flag.
    ignore_cursor_ = v;
    apply_input_shape();
    return {};
  }
  Status set_resizable(bool v) override {
    // The new flag must be stored before apply_size reads it, and the size read before GTK changes
    // the window's hints. An 800x600 window made fixed then gets a size request of 800x600; made
    // resizable, it gets -1x-1 and keeps its size.
    config_.resizable = v;
    int w = 0, h = 0;
    gtk_window_get_size(window_.get(), &w, &h);
    gtk_window_set_resizable(window_.get(), v);
    apply_size(w, h);
    return {};
  }
  Status set_decorations(bool v) override {
    config_.decorations = v;
    gtk_window_set_decorated(window_.get(), v);
    return {};
  }
  Status set_title(const std::string& title) override {
    gtk_window_set_title(window_.get(), title.c_str());
    return {};
  }
  Status set_icon_png(std::span<const unsigned char> png) override {
    GdkPixbuf* icon = pixbuf_from_png(png);
    // An image that cannot be decoded leaves the current icon in place.
    if (!icon) return Error("the icon is not a PNG image");
    gtk_window_set_icon(window_.get(), icon);
    g_object_unref(icon);
    return {};
  }
  Status start_dragging() override {
    // The window manager needs the button, root position and time of a real press, which
    // on_button_press recorded.
    if (last_press_button_ == 0) return Error("no pointer button is down");
    gtk_window_begin_move_drag(window_.get(), static_cast<gint>(last_press_button_), last_press_x_, last_press_y_,
                               last_press_time_);
    // The press is used up: another drag needs a new one, and until then the call returns the
    // error.
    last_press_button_ = 0;
    return {};
  }

  NativeWindow native_handle() override {
    GtkWidget* widget = GTK_WIDGET(window_.get());
    // Creates the GdkWindow even if the window was never shown, since there is no X11 id before
    // that. On other display servers xid keeps its default.
    gtk_widget_realize(widget);
    NativeWindow n;
    n.gtk_window = window_.get();
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) n.xid = gdk_x11_window_get_xid(gdk);
    return n;
  }
  PlatformWebview webview() override { return view_.get(); }
  std::string current_url() override {
    const char* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
    return uri ? uri : "";
  }

  // Messages sent too early are dropped and not queued, unlike the calls in eval_function. The
  // text travels as the argument m and never becomes part of the script, so quotes or line breaks
  // in it need no escaping.
  void deliver(const std::string& message) override {
    if (destroyed_ || !committed_) return;  // before its first page nothing listens
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "m", "s", message.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    static constexpr const char* kBody =
        "const i = window.__APPSHELL_INTERNALS__; if (i) i.deliver(m); return null;";
    webkit_web_view_call_async_javascript_function(view_.get(), kBody, -1, args, nullptr, nullptr, nullptr,
                                                   &GtkWindowBackend::on_js_done, nullptr);
  }

  // Runs body as an async function in the page, with args parsed from args_json, and passes its
  // JSON result or an error to done. As args is a const at the top of the same function, body must
  // not declare that name again at its own top level.
  void eval_function(const std::string& body, const std::string& args_json,
                     std::function<void(Result<Json>)> done) override {
    if (!committed_ && !destroyed_) {
      // Its page has not come yet: it is asked for now, and the call waits for it.
      waiting_evals_.push_back({body, args_json, std::move(done)});
      shared_.views.wanted(view_.get());
      return;
    }
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "__appshell_args", "s", args_json.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    std::string full = "const args = JSON.parse(__appshell_args);\n" + body;
    // The callback moves to the heap because the answer comes later; on_eval_done takes it over
    // and deletes it.
    auto* cb = new std::function<void(Result<Json>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(view_.get(), full.c_str(), -1, args, nullptr, nullptr, nullptr,
                                                   &GtkWindowBackend::on_eval_done, cb);
  }

 private:
  // Width and height are logical. Rounding comes first and then a minimum of 1, so 0.4 or NaN ends
  // up as 1.
  void apply_size(double width, double height) {
    int w = std::max(1, round_to_int(width));
    int h = std::max(1, round_to_int(height));
    GtkWindow* win = window_.get();
    // The default size serves a window that has not been shown yet, gtk_window_resize one that
    // has; setting both makes the order of show and resize unimportant.
    gtk_window_set_default_size(win, w, h);
    // A window that cannot be resized takes its size from its size request.
    // The request lives on the window itself, where native sizing sets it as
    // well; the view asks for nothing, or it would keep the window from ever
    // becoming smaller than the size it was first given.
    if (view_) gtk_widget_set_size_request(GTK_WIDGET(view_.get()), 1, 1);
    // A request of -1 means none, so a resizable window can shrink, while a fixed 800x600 window
    // asks for exactly 800x600.
    gtk_widget_set_size_request(GTK_WIDGET(win), config_.resizable ? -1 : w, config_.resizable ? -1 : h);
    gtk_window_resize(win, w, h);
  }

  void apply_input_shape() {
    GtkWidget* widget = GTK_WIDGET(window_.get());
    // The shape can only be set on a GdkWindow, and a window that was never shown has none until
    // it is realized.
    gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk) return;
    // An empty input region lets clicks fall through to whatever lies below. A null region is
    // something else: it removes the shape, and the whole window takes input again.
    if (ignore_cursor_) {
      cairo_region_t* empty = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
      cairo_region_destroy(empty);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
  }

  void emit(WindowEvent& event) { shared_.host->on_window_event(label_, event); }

  // ---- signal handlers

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // Anything but a string reaches the host as an empty message, so the page still gets its
    // answer from there.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string message = text ? text : "";
    g_free(text);
    // The host may answer after this handler has returned, so the reply and the script context
    // each get a reference of their own. Shared pointers allow the callback to be copied and
    // release both with its last copy.
    webkit_script_message_reply_ref(reply);
    std::shared_ptr<WebKitScriptMessageReply> owned(reply, webkit_script_message_reply_unref);
    JSCContext* context = jsc_value_get_context(value);
    auto ctx = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
    // The address is read from the view when the message arrives, not taken from the message.
    self->shared_.host->on_ipc_message(self->label_, self->current_url(), message,
                                       [owned, ctx](std::string envelope) {
                                         JSCValue* v = jsc_value_new_string(ctx.get(), envelope.c_str());
                                         webkit_script_message_reply_return_value(owned.get(), v);
                                         g_object_unref(v);
                                       });
    // TRUE tells WebKit that the reply is handled here, even if the value follows later.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No page opens windows of its own; links outside go through the shell's open.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as those about responses, keep WebKit's default treatment.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string url = uri ? uri : "";
    // Blank pages and the inline documents of iframes have no address the host could judge, so
    // they pass without asking it.
    if (url == "about:srcdoc" || url == "about:blank") return FALSE;
    // A refusal needs both steps: ignore stops the navigation, and TRUE keeps WebKit from applying
    // its default decision as well.
    if (!self->shared_.host->allow_navigation(self->label_, url)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The host hears of every committed page, also after a reload, while the waiting calls are
  // released only at the first one.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    self->shared_.host->on_page_load_started(self->label_);
    if (!self->committed_) {
      // Set before the calls run; otherwise eval_function would put each of them back in the
      // queue.
      self->committed_ = true;
      self->run_waiting_evals();
    }
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // The first page did not come: calls that waited for it run as they can.
    if (!self->committed_) {
      self->committed_ = true;
      self->run_waiting_evals();
    }
    return FALSE;
  }

  // The queue is emptied into a local first, so a call that adds to it while this loop runs cannot
  // disturb the iteration.
  void run_waiting_evals() {
    auto waiting = std::move(waiting_evals_);
    waiting_evals_.clear();
    for (auto& e : waiting) eval_function(e.body, e.args_json, std::move(e.done));
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // Double and triple clicks also arrive as events of their own types after the plain press;
    // they are skipped, as that press is already recorded.
    if (event->type == GDK_BUTTON_PRESS) {
      self->last_press_button_ = event->button;
      self->last_press_x_ = round_to_int(event->x_root);
      self->last_press_y_ = round_to_int(event->y_root);
      self->last_press_time_ = event->time;
    }
    // The press is only noted; FALSE passes it on to the page.
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    WindowEvent e;
    e.kind = WindowEvent::Kind::CloseRequested;
    self->emit(e);  // the core destroys the window unless a handler prevents it
    // TRUE stops GTK's default, which would destroy the window straight away.
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // "destroy" can be emitted more than once for a widget; the flag keeps the host to one
    // Destroyed event.
    if (self->destroyed_) return;
    self->destroyed_ = true;
    WindowEvent e;
    e.kind = WindowEvent::Kind::Destroyed;
    self->emit(e);
  }

  // Serves both focus signals; event->in tells which of the two it was.
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    WindowEvent e;
    e.kind = WindowEvent::Kind::Focused;
    e.focused = event->in != 0;
    self->emit(e);
    return FALSE;
  }

  // A configure event carries position and size together, so each is compared with the last known
  // value and only what changed is reported. At scale 2, an event of 100,50 and 800x600 gives
  // 200,100 and 1600x1200; if only the position changes next, only Moved follows.
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    PhysicalPosition p{event->x * scale, event->y * scale};
    PhysicalSize s{event->width * scale, event->height * scale};
    if (!(p == self->last_position_)) {
      // Stored before emitting, so an event that comes in while the host handles this one compares
      // with the current value.
      self->last_position_ = p;
      WindowEvent e;
      e.kind = WindowEvent::Kind::Moved;
      e.position = p;
      self->emit(e);
    }
    if (!(s == self->last_size_)) {
      self->last_size_ = s;
      WindowEvent e;
      e.kind = WindowEvent::Kind::Resized;
      e.size = s;
      self->emit(e);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // The new state holds all flags at once, so the one bit is masked out; other state changes
    // keep its value right too.
    self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static void on_scale(GObject* object, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    WindowEvent e;
    e.kind = WindowEvent::Kind::ScaleFactorChanged;
    e.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    self->emit(e);
  }

  // File drops: the layer reports them with their paths; the page does not
  // see the drag of files itself.
  static bool has_uri_list(GdkDragContext* context) {
    // Interned atoms are equal when their pointers are, so no strings are compared. The list
    // belongs to the drag context and must not be freed.
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
  }

  // The coordinates are relative to the view that got the signal, in logical units; only the scale
  // is applied.
  PhysicalPosition drop_position(int x, int y) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
    return {x * scale, y * scale};
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!has_uri_list(context)) return FALSE;
    // The drag came back before the idle callback ran, so the leave is withdrawn. As drag_inside_
    // is still set, the drag goes on with Over and no second Enter.
    if (self->leave_source_) {
      g_source_remove(self->leave_source_);
      self->leave_source_ = 0;
    }
    self->drag_position_ = self->drop_position(x, y);
    if (!self->drag_inside_) {
      self->drag_inside_ = true;
      // Motion events carry no file names. The list is asked for once per entry, and on_drag_data
      // emits Enter when it arrives.
      self->request_list(widget, context, Pending::Enter, time);
    } else {
      WindowEvent e;
      e.kind = WindowEvent::Kind::DragDrop;
      e.drag = WindowEvent::DragKind::Over;
      e.position = self->drag_position_;
      self->emit(e);
    }
    // Tells the source that a copy would be accepted here; this is needed on each motion, or no
    // drop is offered.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // Ignores drags without files and those that are already over.
    if (!has_uri_list(context) || !self->drag_inside_) return;
    // GTK sends a leave just before a drop; report the leave only if no drop follows.
    if (!self->leave_source_) self->leave_source_ = g_idle_add(&GtkWindowBackend::on_leave_idle, self);
  }

  static gboolean on_leave_idle(gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->leave_source_ = 0;
    if (!self->drag_inside_) return G_SOURCE_REMOVE;
    self->drag_inside_ = false;
    // Gone before its list came: the page never heard of this drag, and the
    // list, when it comes, is dropped.
    bool entered = true;
    // Two cases: if the Enter request is still open it becomes Stale and no event is sent; if its
    // list has come, the page has seen Enter and gets the matching Leave.
    for (auto& r : self->requests_) {
      if (r.second != Pending::Enter) continue;
      r.second = Pending::Stale;
      entered = false;
    }
    if (!entered) return G_SOURCE_REMOVE;
    WindowEvent e;
    e.kind = WindowEvent::Kind::DragDrop;
    e.drag = WindowEvent::DragKind::Leave;
    self->emit(e);
    return G_SOURCE_REMOVE;
  }

  // Only accepts the drop and asks for the files again; the Drop event and gtk_drag_finish wait
  // for the answer in on_drag_data. Cancelling the pending leave keeps a Leave from being reported
  // ahead of the Drop.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!has_uri_list(context)) return FALSE;
    if (self->leave_source_) {
      g_source_remove(self->leave_source_);
      self->leave_source_ = 0;
    }
    self->drag_position_ = self->drop_position(x, y);
    self->request_list(widget, context, Pending::Drop, time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // The oldest request for this drag (the enter's comes before the drop's).
    auto request = std::find_if(self->requests_.begin(), self->requests_.end(),
                                [context](const auto& r) { return r.first.get() == context; });
    if (request == self->requests_.end()) return;  // not ours: the page's own drag
    // This signal has no return value that could end it, so the emission is stopped by name;
    // otherwise later handlers would get the list as well.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    // Copied before the erase makes the iterator invalid. A quick drop can leave Enter and Drop
    // open for one drag; the first answer then takes Enter and the second takes Drop.
    Pending pending = request->second;
    self->requests_.erase(request);
    if (pending == Pending::Stale) return;
    gchar** uris = gtk_selection_data_get_uris(selection);
    WindowEvent e;
    e.kind = WindowEvent::Kind::DragDrop;
    // The latest position, not the one from the time of the request, as the pointer may have moved
    // on while the list was fetched.
    e.position = self->drag_position_;
    e.paths = paths_from_uris(uris);
    g_strfreev(uris);
    if (pending == Pending::Enter) {
      e.drag = WindowEvent::DragKind::Enter;
      self->emit(e);
      return;
    }
    self->drag_inside_ = false;
    e.drag = WindowEvent::DragKind::Drop;
    // Reports success and, with FALSE, tells the source not to delete its files: a drop is a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->emit(e);
  }

  // Nobody waits for the result, but the finish call must still be made to collect and release the
  // value or the error.
  static void on_js_done(GObject* object, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (v) g_object_unref(v);
    if (error) g_error_free(error);  // no page yet, or the page went away
  }

  static void on_eval_done(GObject* object, GAsyncResult* result, gpointer data) {
    // Takes over the callback made in eval_function, so it is freed on every path. The window is
    // not used here, and the answer may come after it is gone.
    std::unique_ptr<std::function<void(Result<Json>)>> done(static_cast<std::function<void(Result<Json>)>*>(data));
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    Result<Json> out = Json(nullptr);
    if (error) {
      out = Error(error->message ? error->message : "script failed");
      g_error_free(error);
    } else if (v) {
      // undefined has no JSON form, so it becomes null, as does text that does not parse; the last
      // argument of parse turns exceptions off, and a failure shows as a discarded value.
      char* text = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
      if (text) {
        Json parsed = Json::parse(text, nullptr, false);
        out = parsed.is_discarded() ? Json(nullptr) : parsed;
        g_free(text);
      }
    }
    if (v) g_object_unref(v);
    if (*done) (*done)(std::move(out));
  }

  // What a requested list of files is for; Stale: an enter whose drag left
  // before the list came.
  enum class Pending { Enter, Drop, Stale };

  // Asks the drag's source for its list of files; the answer comes to
  // on_drag_data, matched by its drag.
  void request_list(GtkWidget* widget, GdkDragContext* context, Pending kind, guint time) {
    // Recorded before asking, because on_drag_data takes an answer without a request for the
    // page's own drag and lets it pass.
    requests_.emplace_back(Ref<GdkDragContext>::acquire(context), kind);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  // One eval_function call, kept with its arguments until the first page commits or fails to load.
  struct WaitingEval {
    std::string body;
    std::string args_json;
    std::function<void(Result<Json>)> done;
  };

  // Held by reference, so it must outlive every window; the destructor still needs it through the
  // group's handlers.
  Shared& shared_;
  std::string label_;
  WindowConfig config_;
  Ref<GtkWindow> window_;
  Ref<WebKitWebView> view_;
  Ref<WebKitUserContentManager> manager_;
  bool destroyed_ = false;
  bool committed_ = false;                  // its first page has come
  std::vector<WaitingEval> waiting_evals_;  // page calls made before that
  bool iconified_ = false;
  bool ignore_cursor_ = false;
  guint last_press_button_ = 0;
  int last_press_x_ = 0, last_press_y_ = 0;
  guint32 last_press_time_ = 0;
  // Values no real window reports, so the first configure event sends both Moved and Resized.
  PhysicalPosition last_position_{-1000000, -1000000};
  PhysicalSize last_size_{-1, -1};
  // True from the first motion of a file drag until its leave is confirmed or its drop has been
  // handled.
  bool drag_inside_ = false;
  std::vector<std::pair<Ref<GdkDragContext>, Pending>> requests_;  // oldest first
  PhysicalPosition drag_position_;
  // Zero means that no leave is pending.
  guint leave_source_ = 0;
};

}  // namespace

// On failure the result is null and error holds the reason; the half-built window is destroyed on
// return.
std::unique_ptr<detail::WindowBackend> make_window(Shared& shared, const std::string& label, const WindowConfig& config,
                                                   const detail::WindowSetup& setup, std::string& error) {
  auto window = std::make_unique<GtkWindowBackend>(shared, label, config);
  if (!window->build(setup, error)) return nullptr;
  return window;
}

}  // namespace appshell::gtk
