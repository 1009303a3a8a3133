// NativeWindowOps on a GTK 3 toplevel under X11. The per-window emulation
// state (style bits without a GTK counterpart, the subclass chain) lives on
// the GtkWindow itself and dies with it.
#include "x11_gtk_internal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/x11_hud_window.hpp"

namespace platform {

namespace {

constexpr const char* kStateKey = "tq-native-window-state";

// Bits of each word that mirror GTK state; the rest is stored as written.
constexpr std::uint64_t kStyleFromGtk = ws::kVisible | ws::kCaption | ws::kThickFrame;
constexpr std::uint64_t kExStyleFromGtk = ws_ex::kNoActivate | ws_ex::kAppWindow | ws_ex::kTopmost;
// StyleStruct carries 32-bit words, so subclasses see and edit only this half of a value; the
// upper half goes past them unchanged.
constexpr std::uint64_t kLow32 = 0xFFFFFFFF;

// X protocol coordinates are 16-bit.
constexpr std::int32_t kXMin = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t kXMax = std::numeric_limits<std::int16_t>::max();

// There is one of these per GtkWindow, shared by every X11Window made for it. It outlives the
// "destroy" signal and is freed with the GObject, so a wrapper that holds a window reference can
// still read it after destruction.
struct WindowState {
  GtkWindow* window = nullptr;  // the owner of this state; not referenced
  SubclassChain chain;
  std::uint64_t stored_style = 0;
  std::uint64_t stored_exstyle = 0;
  bool topmost = false;
  std::uint64_t last_style = 0;    // the words as last applied or read,
  std::uint64_t last_exstyle = 0;  // the "old" value of an outside change
  bool applying = false;           // our own GTK writes are not outside changes
  bool destroyed = false;
};

class X11Window;
WindowState* state_of(GtkWindow* window);

// Builds a style word from the stored bits plus what GTK reports now, so a change made directly
// through GTK shows up without bookkeeping. Two extended bits are inverted: kNoActivate is set
// when the window does not accept focus, kAppWindow when it does not skip the taskbar. An index
// other than the two style words gives 0.
std::uint64_t synthesize(WindowState& s, int index) {
  GtkWindow* w = s.window;
  if (index == kGwlStyle) {
    std::uint64_t v = s.stored_style;
    if (gtk_widget_get_visible(GTK_WIDGET(w))) v |= ws::kVisible;
    if (gtk_window_get_decorated(w)) v |= ws::kCaption;
    if (gtk_window_get_resizable(w)) v |= ws::kThickFrame;
    return v;
  }
  if (index == kGwlExStyle) {
    std::uint64_t v = s.stored_exstyle;
    if (!gtk_window_get_accept_focus(w)) v |= ws_ex::kNoActivate;
    if (!gtk_window_get_skip_taskbar_hint(w)) v |= ws_ex::kAppWindow;
    if (s.topmost) v |= ws_ex::kTopmost;
    return v;
  }
  return 0;
}

// Applies a word to GTK and the stored bits; GTK notifications it causes are
// not treated as outside changes.
void apply(WindowState& s, int index, std::uint64_t value) {
  GtkWindow* w = s.window;
  // The setters below emit property notifications before they return; without this flag
  // on_property_changed would send our own write through the subclass chain again and re-enter
  // apply.
  s.applying = true;
  if (index == kGwlStyle) {
    // kVisible is masked out here and not acted on: writing it neither shows nor hides the window,
    // and the next read takes it from GTK again. Visibility changes go through show_window.
    s.stored_style = value & ~kStyleFromGtk;
    const bool decorated = (value & ws::kCaption) != 0;
    const bool resizable = (value & ws::kThickFrame) != 0;
    if (gtk_window_get_decorated(w) != decorated) gtk_window_set_decorated(w, decorated);
    if (gtk_window_get_resizable(w) != resizable) gtk_window_set_resizable(w, resizable);
    // Read back rather than copied from value, so that the remembered word holds the window's real
    // visibility and not the kVisible bit the caller passed.
    s.last_style = synthesize(s, kGwlStyle);
  } else if (index == kGwlExStyle) {
    s.stored_exstyle = value & ~kExStyleFromGtk;
    const bool accept_focus = (value & ws_ex::kNoActivate) == 0;
    const bool skip_taskbar = (value & ws_ex::kAppWindow) == 0;
    const bool topmost = (value & ws_ex::kTopmost) != 0;
    if (gtk_window_get_accept_focus(w) != accept_focus) gtk_window_set_accept_focus(w, accept_focus);
    if (gtk_window_get_skip_taskbar_hint(w) != skip_taskbar) gtk_window_set_skip_taskbar_hint(w, skip_taskbar);
    if (s.topmost != topmost) {
      // GTK 3 has a setter for keep-above but no getter, so the state remembers the last request
      // for synthesize to report.
      s.topmost = topmost;
      gtk_window_set_keep_above(w, topmost);
    }
    s.last_exstyle = synthesize(s, kGwlExStyle);
  }
  s.applying = false;
}

class X11Window final : public NativeWindowOps {
 public:
  X11Window(GtkWindow* window, WindowState* state) : window_(window), state_(state) {
    // The reference keeps the GtkWindow from being finalized, and with it the state that state_
    // points to, which this class does not own.
    g_object_ref(window_);
  }
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;
  ~X11Window() override { g_object_unref(window_); }

  WindowId id() const override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
  }

  std::uint64_t get_long(int index) override {
    // A destroyed window can no longer be asked, so the last word known is returned.
    if (state_->destroyed) return index == kGwlStyle ? state_->last_style : state_->last_exstyle;
    const std::uint64_t v = synthesize(*state_, index);
    (index == kGwlStyle ? state_->last_style : state_->last_exstyle) = v;
    return v;
  }

  void set_long(int index, std::uint64_t value) override {
    if (state_->destroyed || (index != kGwlStyle && index != kGwlExStyle)) return;
    const std::uint64_t old = get_long(index);
    StyleStruct change{static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(value)};
    // Subclasses get a pointer to change and may rewrite style_new before anything reaches GTK;
    // what they leave there is what gets applied.
    state_->chain.send(*this, WindowMessage{kWmStyleChanging, index, 0, &change});
    // The upper half comes from the caller, the lower from the chain: value 0x500000010 with
    // style_new edited to 0x30 applies 0x500000030.
    apply(*state_, index, (value & ~kLow32) | change.style_new);
  }

  platform::Status set_window_pos(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                  std::uint32_t flags) override {
    if (state_->destroyed) return gone();
    // GTK works in its own (integer-scaled) units; X positions are 16-bit.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
    auto to_gtk = [scale](std::int32_t v, std::int32_t lo) {
      // Clamping comes first, in X pixels, then the division rounds down, also below zero. At
      // scale 2, x = -3 gives -2 where integer division would give -1, and x = 40000 is clamped to
      // 32767 and gives 16383.
      const double logical = std::floor(static_cast<double>(std::clamp(v, lo, kXMax)) / scale);
      return static_cast<int>(logical);
    };
    if (!(flags & swp::kNoMove)) gtk_window_move(window_, to_gtk(x, kXMin), to_gtk(y, kXMin));
    if (!(flags & swp::kNoSize)) {
      // The lower bound of 1 applies before scaling, so a second one is needed after it: cx = 1 at
      // scale 2 becomes 0.5, rounds down to 0, and is raised to 1, since GTK requires positive
      // sizes.
      const int width = std::max(1, to_gtk(cx, 1));
      const int height = std::max(1, to_gtk(cy, 1));
      // A fixed-size window takes its size from its size request.
      if (!gtk_window_get_resizable(window_)) gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
      gtk_window_resize(window_, width, height);
    }
    // Frame changes have nothing to recompute here: GTK owns the frame.
    return {};
  }

  void show_window(ShowCommand command) override {
    if (state_->destroyed) return;
    GtkWidget* widget = GTK_WIDGET(window_);
    if (command == ShowCommand::Hide) {
      gtk_widget_hide(widget);
      return;
    }
    // Shown without activation: the window manager is told the window was
    // not mapped in response to user input (_NET_WM_USER_TIME 0).
    const gboolean focus_on_map = gtk_window_get_focus_on_map(window_);
    gtk_window_set_focus_on_map(window_, FALSE);
    if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
      gdk_x11_window_set_user_time(gdk, 0);
    }
    gtk_widget_show(widget);
    // Put back after the show, so that only this mapping is kept from taking the focus and the
    // window's own setting survives.
    gtk_window_set_focus_on_map(window_, focus_on_map);
  }

  bool is_visible() override { return !state_->destroyed && gtk_widget_get_visible(GTK_WIDGET(window_)); }

  platform::Status set_window_region(const Region& region) override {
    // The clip makes the narrowing casts below lossless: edges fit a short, and the widest span,
    // from -32768 to 32767, is 65535, the largest unsigned short.
    const RegionRect clip{kXMin, kXMin, kXMax, kXMax};
    const std::vector<RegionRect> spans = region_spans(region, clip);
    std::vector<XRectangle> rects;
    rects.reserve(spans.size());
    for (const auto& r : spans) {
      rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                 static_cast<unsigned short>(r.right - r.left),
                                 static_cast<unsigned short>(r.bottom - r.top)});
    }
    return combine("setting the window shape", [&](Display* dpy, Window xid) {
      // Both shapes are set so that pixels cut away are neither drawn nor clickable. An empty list
      // is valid and leaves an empty shape, which hides the whole window. YXBanded promises the
      // server sorted rows, which holds because region_spans emits them from top to bottom.
      for (int kind : {ShapeBounding, ShapeInput}) {
        XShapeCombineRectangles(dpy, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                YXBanded);
      }
    });
  }

  platform::Status clear_window_region() override {
    return combine("clearing the window shape", [](Display* dpy, Window xid) {
      // A mask of None removes the shape, so the window is its full rectangle again for drawing
      // and for input.
      for (int kind : {ShapeBounding, ShapeInput}) XShapeCombineMask(dpy, xid, kind, 0, 0, None, ShapeSet);
    });
  }

  // The window manager or GTK draws any frame; there is no separate policy.
  platform::Status set_nonclient_policy_use_window_style() override {
    if (state_->destroyed) return gone();
    return {};
  }

  platform::Status set_subclass(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) override {
    if (state_->destroyed) return gone();
    state_->chain.set(proc, subclass_id, ref_data);
    return {};
  }

  bool remove_subclass(SubclassProc proc, std::uintptr_t subclass_id) override {
    // Unlike set_subclass this also works after destruction, because the chain lives as long as
    // the state.
    return state_->chain.remove(proc, subclass_id);
  }

  std::intptr_t def_subclass_proc(const WindowMessage& message) override { return state_->chain.def(*this, message); }

  platform::Status redraw(std::uint32_t /*flags*/) override {
    if (state_->destroyed) return gone();
    GtkWidget* widget = GTK_WIDGET(window_);
    gtk_widget_queue_draw(widget);
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      gdk_window_invalidate_rect(gdk, nullptr, TRUE);
      gdk_display_flush(gdk_window_get_display(gdk));
    }
    return {};
  }

  WindowState& state() { return *state_; }

 private:
  static platform::Status gone() { return x11::error(x11::kInvalidWindow, "the window has been destroyed"); }

  template <typename Fn>
  platform::Status combine(const char* what, Fn&& fn) {
    if (state_->destroyed) return gone();
    GtkWidget* widget = GTK_WIDGET(window_);
    // Shapes need an X window, and realizing creates one without mapping it.
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return gone();
    GdkDisplay* display = gdk_window_get_display(gdk);
    x11::ErrorTrap trap(display);
    fn(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gdk));
    // Xlib requests are asynchronous; finish waits for the server, so a refusal of what fn sent is
    // returned here.
    return trap.finish(what);
  }

  GtkWindow* window_;
  WindowState* state_;
};

// A GTK property that mirrors a style bit changed, possibly by someone else:
// offer the change to the subclass chain and apply what it leaves.
void on_property_changed(GObject* object, GParamSpec* spec, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->applying || state->destroyed) return;
  const std::string_view name = g_param_spec_get_name(spec);
  const int index = (name == "decorated" || name == "resizable") ? kGwlStyle : kGwlExStyle;
  X11Window ops(GTK_WINDOW(object), state);
  // GTK already holds the new value by now, so the old word must come from the state. If other
  // code turns decorations off, old still has kCaption and proposed lacks it; a subclass that sets
  // the bit again in style_new makes apply restore the decorations.
  const std::uint64_t old = index == kGwlStyle ? state->last_style : state->last_exstyle;
  const std::uint64_t proposed = synthesize(*state, index);
  StyleStruct change{static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(proposed)};
  state->chain.send(ops, WindowMessage{kWmStyleChanging, index, 0, &change});
  apply(*state, index, (proposed & ~kLow32) | change.style_new);
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->destroyed) return;
  X11Window ops(GTK_WINDOW(widget), state);
  // The message goes out before destroyed is set, so subclasses can still use ops while handling
  // it. The check above makes sure the chain hears it once even if the signal is emitted again.
  state->chain.send(ops, WindowMessage{kWmNcDestroy, 0, 0, nullptr});
  state->destroyed = true;
}

// Returns the window's state, creating it on first use. Later calls find it under kStateKey, so
// the signal handlers are connected once per window.
WindowState* state_of(GtkWindow* window) {
  if (auto* existing = static_cast<WindowState*>(g_object_get_data(G_OBJECT(window), kStateKey))) return existing;
  auto* s = new WindowState();
  s->window = window;
  s->stored_style = gtk_window_get_decorated(window) ? (ws::kSysMenu | ws::kMinimizeBox | ws::kMaximizeBox)
                                                     : ws::kPopup;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    s->topmost = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  // Both words are filled in before the handlers are connected, so the first outside change
  // already has a correct old value.
  s->last_style = synthesize(*s, kGwlStyle);
  s->last_exstyle = synthesize(*s, kGwlExStyle);
  g_object_set_data_full(G_OBJECT(window), kStateKey, s, [](gpointer p) { delete static_cast<WindowState*>(p); });
  // Handlers are disconnected at dispose, before the state is freed at finalize.
  for (const char* signal : {"notify::decorated", "notify::resizable", "notify::accept-focus",
                             "notify::skip-taskbar-hint"}) {
    g_signal_connect(window, signal, G_CALLBACK(on_property_changed), s);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), s);
  return s;
}

}  // namespace

std::unique_ptr<NativeWindowOps> x11_window_ops(GtkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return nullptr;
  GtkWidget* widget = GTK_WIDGET(window);
  // Realizing comes before state_of, which needs the GdkWindow to see whether the window is
  // already kept above. A widget being destroyed must not be realized again.
  if (!gtk_widget_in_destruction(widget) && !gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  return std::make_unique<X11Window>(window, state_of(window));
}

}  // namespace platform
