// The X11 window operations against a real X server (Xvfb) and window
// manager (openbox), both private to this test process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/x11_hud_window.hpp"
#include "xsession.hpp"

namespace {

using namespace std::chrono_literals;
using platform::Region;

// Brings up the display before the first test. GTK is initialised only after the session has set
// DISPLAY, or it would open another display or none.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    session_ = tq_test::XSession::start(&why);
    ASSERT_NE(session_, nullptr) << why;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open " << session_->display();
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<tq_test::XSession> session_;
};

// The variable exists to run the registration during static initialisation, before the tests
// start. GoogleTest owns and deletes the environment.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// An overlay-like toplevel: undecorated, fixed size, not shown.
struct GtkOverlay {
  GtkWidget* widget;
  explicit GtkOverlay(int width = 200, int height = 120) : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_decorated(GTK_WINDOW(widget), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(widget), FALSE);
    gtk_widget_set_size_request(widget, width, height);
    gtk_window_move(GTK_WINDOW(widget), 500, 300);
  }
  ~GtkOverlay() {
    // GTK holds its own reference to a toplevel, so the window goes away only by being destroyed.
    if (widget != nullptr) gtk_widget_destroy(widget);
  }
  GtkWindow* window() const { return GTK_WINDOW(widget); }
};

std::unique_ptr<platform::NativeWindowOps> ops_of(const GtkOverlay& o) {
  auto ops = platform::x11_window_ops(o.window());
  EXPECT_NE(ops, nullptr);
  return ops;
}

// The two conditions come true separately: the server makes the window viewable, and openbox lists
// it as managed. GTK's loop runs meanwhile to handle the window's events.
bool shown_and_managed(std::uint64_t xid) {
  return tq_test::wait_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); });
}

TEST(X11Window, RegionBecomesTheBoundingAndInputShapeAndClearingRestoresTheWindow) {
  GtkOverlay overlay;
  auto ops = ops_of(overlay);
  ops->show_window(platform::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(shown_and_managed(ops->id()));

  const Region rounded{Region::Shape::RoundedRectangle, {10, 12, 190, 110}, 40};
  ASSERT_TRUE(ops->set_window_region(rounded).ok());
  std::vector<tq_test::ShapeRect> expected;
  // The bounds are the 16-bit range of X coordinates, so they cut nothing from this region. The
  // expected list comes from region_spans itself, so the test checks that the spans reach the
  // server unchanged and in order, not how the corners are rounded.
  for (const auto& r : platform::region_spans(rounded, {-32768, -32768, 32767, 32767})) {
    expected.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  EXPECT_EQ(tq_test::window_shape(ops->id()), expected);
  EXPECT_EQ(tq_test::window_shape(ops->id(), /*input=*/true), expected);

  ASSERT_TRUE(ops->set_window_region({Region::Shape::Rectangle, {0, 0, 200, 120}, 0}).ok());
  // A region as large as the window is still a shape and reads back as one rectangle. Only
  // clearing it gives nullopt.
  EXPECT_EQ(tq_test::window_shape(ops->id()), (std::vector<tq_test::ShapeRect>{{0, 0, 200, 120}}));

  ASSERT_TRUE(ops->clear_window_region().ok());
  EXPECT_EQ(tq_test::window_shape(ops->id()), std::nullopt);
}

TEST(X11Window, ShowWithoutActivationLeavesTheActiveWindowActive) {
  tq_test::ForeignWindow editor("editor");
  ASSERT_TRUE(tq_test::wait_until([&] { return tq_test::active_window() == editor.id(); }));

  GtkOverlay overlay;  // accepts focus: only the way it is shown keeps it inactive
  auto ops = ops_of(overlay);
  ops->show_window(platform::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(shown_and_managed(ops->id()));
  EXPECT_TRUE(ops->is_visible());
  // Activation could come late, so a pass takes the full 500 ms, with GTK's loop running
  // throughout.
  EXPECT_FALSE(tq_test::wait_until([&] { return tq_test::active_window() != editor.id(); }, 500ms))
      << "the shown window took the activation";

  ops->show_window(platform::ShowCommand::Hide);
  // The wrapper must report the window hidden at once, while the server's view of it is waited for
  // below.
  EXPECT_FALSE(ops->is_visible());
  EXPECT_TRUE(tq_test::wait_until([&] { return !tq_test::window_viewable(ops->id()); }));
}

TEST(X11Desktop, ForegroundGoesToTheRequestedWindowAndBack) {
  auto desktop = platform::x11_desktop();
  ASSERT_NE(desktop, nullptr);
  tq_test::ForeignWindow editor("editor");
  ASSERT_TRUE(tq_test::wait_until([&] { return tq_test::active_window() == editor.id(); }));
  EXPECT_EQ(desktop->foreground_window(), editor.id());

  GtkOverlay overlay;
  auto ops = ops_of(overlay);
  ops->show_window(platform::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(shown_and_managed(ops->id()));

  EXPECT_TRUE(desktop->set_foreground_window(ops->id()));
  // Activation goes through the window manager, so the true result above is not taken as proof.
  // GTK learns of the focus from a later event, which needs its loop to run.
  ASSERT_TRUE(tq_test::wait_until([&] { return desktop->foreground_window() == ops->id(); }));
  EXPECT_TRUE(tq_test::wait_until([&] { return gtk_window_has_toplevel_focus(overlay.window()); }))
      << "the window is active but has no keyboard focus";

  EXPECT_TRUE(desktop->set_foreground_window(editor.id()));
  EXPECT_TRUE(tq_test::wait_until([&] { return desktop->foreground_window() == editor.id(); }));
}

TEST(X11Desktop, WindowQueriesFollowMappingAndDestruction) {
  auto desktop = platform::x11_desktop();
  ASSERT_NE(desktop, nullptr);
  tq_test::ForeignWindow other("other");
  ASSERT_TRUE(tq_test::wait_until([&] { return tq_test::window_viewable(other.id()); }));
  EXPECT_TRUE(desktop->is_window(other.id()));
  EXPECT_TRUE(desktop->is_window_visible(other.id()));

  // unmap and destroy return after the server has handled them, so the checks that follow need no
  // waiting.
  other.unmap();
  EXPECT_TRUE(desktop->is_window(other.id()));
  EXPECT_FALSE(desktop->is_window_visible(other.id()));

  other.destroy();
  EXPECT_FALSE(desktop->is_window(other.id()));
  EXPECT_FALSE(desktop->is_window_visible(other.id()));
  EXPECT_FALSE(desktop->is_window(0));
  EXPECT_FALSE(desktop->set_foreground_window(other.id()));
}

// The subclass procedure is a plain function without captures, so it counts in globals, which the
// test resets before use.
int g_frame_vetoes = 0;
int g_destroy_messages = 0;

// Keeps caption and thick frame away, as an overlay's guard would.
std::intptr_t no_frame(platform::NativeWindowOps& w, const platform::WindowMessage& m, std::uintptr_t id,
                       std::uintptr_t) {
  if (m.msg == platform::kWmStyleChanging && m.style != nullptr && m.wparam == platform::kGwlStyle) {
    // The proposed style is edited in place before the message is passed on, so later handlers see
    // it without the frame bits. A veto is counted only when a bit was actually removed.
    const auto cleared = m.style->style_new & ~static_cast<std::uint32_t>(platform::ws::kCaption | platform::ws::kThickFrame);
    if (cleared != m.style->style_new) ++g_frame_vetoes;
    m.style->style_new = cleared;
  }
  if (m.msg == platform::kWmNcDestroy) {
    ++g_destroy_messages;
    // Removal needs the same function and id that installed the subclass. The message is still
    // passed on afterwards.
    w.remove_subclass(&no_frame, id);
  }
  return w.def_subclass_proc(m);
}

TEST(X11Window, StyleWordsMirrorGtkAndASubclassVetoesFramesWhoeverSetsThem) {
  using namespace platform;
  auto overlay = std::make_unique<GtkOverlay>();
  GtkWindow* w = overlay->window();
  auto ops = ops_of(*overlay);

  const auto style = ops->get_long(kGwlStyle);
  // The overlay is undecorated, not resizable and not yet shown, so all three bits must be clear.
  EXPECT_EQ(style & (ws::kCaption | ws::kThickFrame | ws::kVisible), 0u);
  EXPECT_NE(ops->get_long(kGwlExStyle) & ws_ex::kAppWindow, 0u) << "not skipping the taskbar reads as app window";

  // Extended style bits drive GTK; bits without a GTK counterpart are kept.
  ops->set_long(kGwlExStyle, ws_ex::kNoActivate | ws_ex::kLayered);
  EXPECT_FALSE(gtk_window_get_accept_focus(w));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
  EXPECT_EQ(ops->get_long(kGwlExStyle), ws_ex::kNoActivate | ws_ex::kLayered);
  // The write replaces the whole word: leaving out kNoActivate makes the window accept focus
  // again.
  ops->set_long(kGwlExStyle, ws_ex::kLayered);
  EXPECT_TRUE(gtk_window_get_accept_focus(w));

  ops->set_long(kGwlStyle, style | ws::kCaption);
  EXPECT_TRUE(gtk_window_get_decorated(w));

  g_frame_vetoes = 0;
  g_destroy_messages = 0;
  ASSERT_TRUE(ops->set_subclass(&no_frame, 1, 0).ok());
  // Writing back the current value still sends the style message. It contains the caption set
  // above, so this is the first veto.
  ops->set_long(kGwlStyle, ops->get_long(kGwlStyle));  // the frame goes at the next write
  EXPECT_FALSE(gtk_window_get_decorated(w));
  // Direct GTK calls (as the framework makes them) pass the subclass too.
  gtk_window_set_decorated(w, TRUE);
  gtk_window_set_resizable(w, TRUE);
  EXPECT_FALSE(gtk_window_get_decorated(w));
  EXPECT_FALSE(gtk_window_get_resizable(w));
  // One veto each for the style write, the decoration call and the resizable call.
  EXPECT_EQ(g_frame_vetoes, 3);
  gtk_window_set_keep_above(w, TRUE);  // not a frame: nothing to veto
  EXPECT_EQ(g_frame_vetoes, 3);

  overlay.reset();  // destroys the window
  EXPECT_EQ(g_destroy_messages, 1);
  // The operations object outlives its window and must report an error instead of using the
  // destroyed widget. The code expected below is 0x80070000 plus 0x578, which is 1400, the Windows
  // error for an invalid window handle.
  const auto after = ops->set_window_pos(0, 0, 10, 10, swp::kNoZOrder);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(static_cast<std::uint32_t>(after.error().code), 0x80070578u);
}

TEST(X11Window, SetWindowPosMovesAndSizesInPhysicalPixels) {
  GtkOverlay overlay;
  auto ops = ops_of(overlay);
  ops->show_window(platform::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(shown_and_managed(ops->id()));

  ASSERT_TRUE(ops->set_window_pos(120, 90, 361, 80, platform::swp::kNoZOrder | platform::swp::kNoActivate).ok());
  // Openbox carries out moves and sizes later, so the geometry is polled until all four values
  // match together.
  auto placed = [&](int x, int y, int w, int h) {
    return tq_test::wait_until([&] {
      auto g = tq_test::window_geometry(ops->id());
      return g && g->x == x && g->y == y && g->width == w && g->height == h;
    });
  };
  EXPECT_TRUE(placed(120, 90, 361, 80));

  ASSERT_TRUE(ops->set_window_pos(-10, 40, 0, 0,
                                  platform::swp::kNoSize | platform::swp::kNoZOrder | platform::swp::kNoActivate)
                  .ok());
  // kNoSize makes the zero width and height ignored, so 361 by 80 remains. The negative x must
  // survive as it is.
  EXPECT_TRUE(placed(-10, 40, 361, 80));

  // Out-of-range values are held at the X protocol's limits, not wrapped.
  ASSERT_TRUE(ops->set_window_pos(2147483647, 0, 0, 0, platform::swp::kNoSize).ok());
  // X positions are signed 16-bit values. Cut to 16 bits, 2147483647 would become -1, so an x
  // above 1000 shows it was limited instead; the exact position is not checked.
  EXPECT_TRUE(tq_test::wait_until([&] {
    auto g = tq_test::window_geometry(ops->id());
    return g && g->x > 1000;
  }));
}

}  // namespace
