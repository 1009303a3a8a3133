// The HUD window's native commands end to end: a page in the "hud" window
// calls the commands through the framework's IPC (GTK + WebKitGTK), and the
// outcome is read back from the X server (a private Xvfb with openbox).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "appshell/app.hpp"
#include "appshell/assets.hpp"
#include "appshell/backend.hpp"
#include "appshell/testing.hpp"
#include "dispatcher.hpp"
#include "page_driver.hpp"
#include "platform/x11_hud_window.hpp"
#include "xsession.hpp"

namespace {

using appshell::Json;
using namespace std::chrono_literals;

constexpr const char* kPage =
    "<!doctype html><html><head><style>html,body{margin:0;background:#3a6;}</style></head>"
    "<body><div>HUD</div></body></html>";

// Holds one X session for the whole test program. gtest runs no test after a fatal failure in an
// environment's SetUp, so a session that cannot start is reported once.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps a value the caller has already set. Both are set before any app is
    // built, so that its graphics libraries find them.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::string why;
    session_ = tq_test::XSession::start(&why);
    ASSERT_NE(session_, nullptr) << why;
  }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<tq_test::XSession> session_;
};

// Registered during static initialisation, before the tests run. gtest takes ownership, so nothing
// here deletes it.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

// The "hud" window as the manifest declares it: 160 x 80, hidden, not
// focusable, transparent, on top, not in the taskbar, no shadow, no frame.
appshell::WindowConfig hud_window() {
  appshell::WindowConfig c;
  c.label = "hud";
  c.url = "index.html";
  // The full-window regions and one row of bounds_scenario repeat 160 x 80 as literals, so a
  // change here has to be made there too.
  c.width = 160;
  c.height = 80;
  c.x = 400;
  c.y = 300;
  c.visible = false;
  c.focus = false;
  c.focusable = false;
  c.transparent = true;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.shadow = false;
  c.decorations = false;
  c.resizable = false;
  return c;
}

// Runs the application with the shell's command handler on this thread and
// a scenario on another; the scenario plays the page through the web view.
class HudApp {
 public:
  HudApp() : html_(appshell::compress_bytes(kPage)) {
    // The asset is given a raw pointer into html_, so html_ is filled first and must stay
    // unchanged while the app runs. The two sizes are those of the compressed and the plain page.
    asset_ = appshell::Asset{"/index.html", html_.data(), html_.size(), std::string_view(kPage).size()};
  }

  void run(const std::function<void(HudApp&)>& scenario) {
    appshell::Context context = appshell::testing::test_context({hud_window()}, {}, std::span(&asset_, 1));
    appshell::Builder builder;
    builder.invoke_handler(shell::make_invoke_handler());
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.ok()) << app.error().message;
    // Stored before the loop starts, because page_ready() and the scenario reach the window
    // through it.
    handle_.emplace(app->handle());
    const int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle&) {
      // When the page never gets ready, the scenario is skipped and page_ready() records the
      // failure. A failed ASSERT in a scenario only returns from that function, so the exit code
      // is still checked.
      if (page_ready()) scenario(*this);
    });
    EXPECT_EQ(code, 0);
  }

  appshell::WebviewWindow hud() const { return *handle_->get_webview_window("hud"); }

  // Calls a command as the page does; the reply envelope.
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    // In the script, args is the whole envelope: invoke("redraw_current_window") posts
    // {"cmd":"redraw_current_window","args":{}}. The message and the reply are both text, hence
    // stringify and parse.
    return eval("return window.__APPSHELL_INTERNALS__.postMessage(JSON.stringify(args)).then(JSON.parse);",
                Json{{"cmd", command}, {"args", args}});
  }

  // Runs a function body in the page (the argument as `args`) and waits for its result.
  Json eval(const std::string& body, const Json& args = nullptr) {
    auto value = tq_test::eval_in_page(hud(), body, args, 10s);
    // The error object equals neither kOk nor true, so a comparison fails with the message
    // printed, and page_ready() simply tries again.
    if (!value.ok()) return Json{{"eval_error", value.error().message}};
    return *value;
  }

  // Runs fn on the UI thread and waits for it.
  void on_ui(const std::function<void()>& fn) {
    std::promise<void> ran;
    auto status = handle_->run_on_main_thread([&] {
      fn();
      ran.set_value();
    });
    // A refused call returns before the wait, since its promise would never be set.
    ASSERT_TRUE(status.ok());
    ran.get_future().wait();
  }

  std::uint64_t hud_xid() {
    std::uint64_t xid = 0;
    on_ui([&] {
      auto native = hud().native_handle();
      if (native.ok()) {
        auto ops = platform::x11_window_ops(native->gtk_window);
        if (ops) xid = ops->id();
      }
    });
    return xid;
  }

  double scale() { return hud().scale_factor().value_or(0.0); }

 private:
  bool page_ready() {
    const bool ready = tq_test::poll_until([&] {
      return eval("return typeof window.__APPSHELL_INTERNALS__ === 'object';") == Json(true);
    }, 15s);
    EXPECT_TRUE(ready) << "the page never got the IPC bridge";
    return ready;
  }

  std::vector<unsigned char> html_;
  appshell::Asset asset_;
  std::optional<appshell::AppHandle> handle_;
};

const Json kOk = {{"ok", true}, {"value", nullptr}};

std::vector<tq_test::ShapeRect> expected_shape(const platform::Region& region) {
  std::vector<tq_test::ShapeRect> rects;
  // The clip spans the whole signed 16-bit range of X coordinates, so it cuts nothing that X could
  // report. Spans hold edges and shapes hold sizes: left 10, top 6, right 131, bottom 66 becomes
  // 10, 6, 121, 60. The order counts, as the lists are compared element by element.
  for (const auto& r : platform::region_spans(region, {-32768, -32768, 32767, 32767})) {
    rects.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  return rects;
}

// A page calls set_hud_window_region: the X shape is the rounded rectangle in
// physical pixels, the window is shown without taking the activation, and the
// frame cannot come back.
void region_scenario(HudApp& app, double expected_scale) {
  tq_test::ForeignWindow editor("editor");
  // The editor has to be active first, or the later check that the activation did not move would
  // prove nothing.
  ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::active_window() == editor.id(); }));
  const double s = app.scale();
  ASSERT_EQ(s, expected_scale);

  const Json region = {{"show", true}, {"hide", false}, {"restricted", true}, {"x", 10.25}, {"y", 6},
                       {"width", 120.5}, {"height", 60}, {"cornerRadius", 18}};
  ASSERT_EQ(app.invoke("set_hud_window_region", region), kOk);
  const std::uint64_t xid = app.hud_xid();
  ASSERT_NE(xid, 0u);
  ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); }));

  // Right and bottom are added up before scaling: 10.25 + 120.5 = 130.75 and 6 + 60 = 66. The last
  // value is twice the corner radius, 2 x 18 = 36.
  const auto expected = expected_shape(platform::Region{
      platform::Region::Shape::RoundedRectangle,
      {shell::to_physical(10.25, s), shell::to_physical(6, s), shell::to_physical(130.75, s), shell::to_physical(66, s)},
      shell::to_physical(36, s)});
  EXPECT_EQ(tq_test::window_shape(xid), expected);
  // The input shape is checked as well, since a window drawn with round corners could still catch
  // clicks in the cut-off areas.
  EXPECT_EQ(tq_test::window_shape(xid, /*input=*/true), expected);
  // Passes only if the activation stays put for the full 500 ms; a single look could come before
  // the window manager acts.
  EXPECT_FALSE(tq_test::poll_until([&] { return tq_test::active_window() != editor.id(); }, 500ms))
      << "showing with the region took the activation";

  // The framework turning decorations on afterwards is refused by the guard.
  EXPECT_TRUE(app.hud().set_decorations(true).ok());
  // Starts as true, so the check below fails if the read on the UI thread never happens.
  bool decorated = true;
  app.on_ui([&] { decorated = gtk_window_get_decorated(app.hud().native_handle()->gtk_window); });
  EXPECT_FALSE(decorated);

  // Bad input is answered, not applied.
  const Json bad = app.invoke("set_hud_window_region", {{"show", false}, {"hide", false}, {"restricted", false},
                                                        {"x", 0}, {"y", 0}, {"width", 160}, {"height", 80},
                                                        {"cornerRadius", 2}});
  // Only the radius of 2 breaks the rule: the focus test sends the same full rectangle with radius
  // 0 and gets success. The shape check that follows shows the old region is still in place.
  EXPECT_EQ(bad, (Json{{"ok", false}, {"error", "Full HUD window region must start at the window origin and be rectangular"}}));
  EXPECT_EQ(tq_test::window_shape(xid), expected);
}

TEST(HudWindowE2E, PageSetsTheRoundedRegion) {
  HudApp app;
  app.run([](HudApp& a) { region_scenario(a, 1.0); });
}

TEST(HudWindowE2E, PageSetsTheRoundedRegionInPhysicalPixelsAtScaleTwo) {
  // The last argument 1 replaces an inherited value. GDK takes the scale from the environment when
  // it starts, so this comes before the app is built, and the scenario asserts the scale before
  // using it.
  setenv("GDK_SCALE", "2", 1);
  HudApp app;
  app.run([](HudApp& a) { region_scenario(a, 2.0); });
}

TEST(HudWindowE2E, BorderlessShowLeavesTheActiveWindowActive) {
  HudApp app;
  app.run([](HudApp& a) {
    tq_test::ForeignWindow editor("editor");
    ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::active_window() == editor.id(); }));

    const Json shown = a.invoke("set_hud_window_borderless_visibility", {{"show", true}, {"hide", false}});
    // This command returns a value, so kOk does not fit. A reply without "ok", such as an
    // eval_error, counts as false and is dumped.
    ASSERT_EQ(shown.value("ok", false), true) << shown.dump();
    EXPECT_EQ(shown["value"]["visible"], true);
    EXPECT_EQ(shown["value"]["nonclient_policy"], "use_window_style");
    const std::uint64_t xid = a.hud_xid();
    ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); }));
    EXPECT_FALSE(tq_test::poll_until([&] { return tq_test::active_window() != editor.id(); }, 500ms))
        << "the borderless show took the activation";

    const Json hidden = a.invoke("set_hud_window_borderless_visibility", {{"show", false}, {"hide", true}});
    ASSERT_EQ(hidden.value("ok", false), true) << hidden.dump();
    EXPECT_EQ(hidden["value"]["visible"], false);
    EXPECT_TRUE(tq_test::poll_until([&] { return !tq_test::window_viewable(xid); }));
  });
}

TEST(HudWindowE2E, FocusRequestTakesTheFocusAndReleaseGivesItBack) {
  HudApp app;
  app.run([](HudApp& a) {
    tq_test::ForeignWindow editor("editor");
    ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::active_window() == editor.id(); }));
    ASSERT_EQ(a.invoke("set_hud_window_region", {{"show", true}, {"hide", false}, {"restricted", false}, {"x", 0},
                                                 {"y", 0}, {"width", 160}, {"height", 80}, {"cornerRadius", 0}}),
              kOk);
    const std::uint64_t xid = a.hud_xid();
    ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); }));
    ASSERT_EQ(tq_test::active_window(), editor.id());

    ASSERT_EQ(a.invoke("set_hud_window_focusable", {{"focusable", true}}), kOk);
    EXPECT_TRUE(tq_test::poll_until([&] { return tq_test::active_window() == xid; })) << "the HUD did not take the focus";
    EXPECT_TRUE(tq_test::poll_until([&] {
      // The active window is the window manager's view, while GTK's focus state follows the focus
      // events it receives, so each is polled on its own.
      bool focused = false;
      a.on_ui([&] { focused = gtk_window_has_toplevel_focus(a.hud().native_handle()->gtk_window); });
      return focused;
    })) << "the HUD is active but has no keyboard focus";

    ASSERT_EQ(a.invoke("set_hud_window_focusable", {{"focusable", false}}), kOk);
    EXPECT_TRUE(tq_test::poll_until([&] { return tq_test::active_window() == editor.id(); }))
        << "the focus was not given back";
  });
}

TEST(HudWindowE2E, HideClearsTheRegionAndBoundsPlaceTheWindow) {
  HudApp app;
  app.run([](HudApp& a) {
    ASSERT_EQ(a.invoke("set_hud_bounds", {{"x", 300}, {"y", 200}, {"width", 240}, {"height", 100}}), kOk);
    // The region lies inside the 240 x 100 window, ending at 20 + 200 = 220 and 10 + 80 = 90.
    // Radius 40 is half the height of 80, so the ends are half circles.
    ASSERT_EQ(a.invoke("set_hud_window_region", {{"show", true}, {"hide", false}, {"restricted", true}, {"x", 20},
                                                 {"y", 10}, {"width", 200}, {"height", 80}, {"cornerRadius", 40}}),
              kOk);
    const std::uint64_t xid = a.hud_xid();
    ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); }));
    EXPECT_TRUE(tq_test::poll_until([&] {
      auto g = tq_test::window_geometry(xid);
      return g && g->x == 300 && g->y == 200 && g->width == 240 && g->height == 100;
    })) << "the bounds were not applied";
    // A shape must exist at this point, or the nullopt expected after hiding would prove nothing.
    ASSERT_TRUE(tq_test::window_shape(xid).has_value());

    ASSERT_EQ(a.invoke("hide_and_clear_hud_window_region"), kOk);
    EXPECT_TRUE(tq_test::poll_until([&] { return !tq_test::window_viewable(xid); }));
    EXPECT_EQ(tq_test::window_shape(xid), std::nullopt);

    ASSERT_EQ(a.invoke("redraw_current_window"), kOk);
    EXPECT_EQ(a.invoke("hide_recording_control_window"), kOk) << "no recording control: nothing to do";
  });
}

// set_hud_bounds gives the window exactly the bounds asked, smaller than the
// declared 160 x 80 as well as larger, and back again; X reports physical
// pixels, so the logical bounds are multiplied by the scale.
void bounds_scenario(HudApp& app, double expected_scale) {
  ASSERT_EQ(app.scale(), expected_scale);
  ASSERT_EQ(app.invoke("set_hud_window_borderless_visibility", {{"show", true}, {"hide", false}}).value("ok", false),
            true);
  const std::uint64_t xid = app.hud_xid();
  ASSERT_TRUE(tq_test::poll_until([&] { return tq_test::window_viewable(xid) && tq_test::window_managed(xid); }));

  struct Bounds {
    int x, y, width, height;
  };
  // Each row has its own position, so geometry left from the row before cannot pass the next
  // check. The last row repeats the first size after the window has grown and shrunk.
  const Bounds rows[] = {
      {200, 150, 132, 52},  // smaller than declared in both directions
      {210, 160, 84, 40},
      {220, 170, 420, 96},  // larger
      {230, 180, 160, 80},  // the declared size again
      {240, 190, 100, 120},  // narrower but taller
      {250, 200, 132, 52},
  };
  // Exact for the scales used, 1.0 and 2.0. At 2 the first row is expected at 400, 300 with a size
  // of 264 x 104.
  const int s = static_cast<int>(expected_scale);
  for (const Bounds& b : rows) {
    ASSERT_EQ(app.invoke("set_hud_bounds", {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}}), kOk);
    // Declared outside the poll so that the message can show the last geometry read. EXPECT lets
    // the remaining rows run after a failure.
    std::optional<tq_test::Geometry> seen;
    const bool placed = tq_test::poll_until([&] {
      seen = tq_test::window_geometry(xid);
      return seen && seen->x == b.x * s && seen->y == b.y * s && seen->width == b.width * s &&
             seen->height == b.height * s;
    });
    EXPECT_TRUE(placed) << "asked " << b.width << "x" << b.height << "+" << b.x << "+" << b.y << " at scale " << s
                        << ", got " << (seen ? std::to_string(seen->width) + "x" + std::to_string(seen->height) + "+" +
                                                   std::to_string(seen->x) + "+" + std::to_string(seen->y)
                                             : std::string("no geometry"));
  }
}

TEST(HudWindowE2E, BoundsTakeExactlyTheSizeAsked) {
  HudApp app;
  app.run([](HudApp& a) { bounds_scenario(a, 1.0); });
}

TEST(HudWindowE2E, BoundsTakeExactlyTheSizeAskedAtScaleTwo) {
  setenv("GDK_SCALE", "2", 1);
  HudApp app;
  app.run([](HudApp& a) { bounds_scenario(a, 2.0); });
}

}  // namespace
