// Every window, web view and app command that the page-side API sends
// (appshell/js: window, webviewWindow, app) is answered, on the headless
// backend, with the value the API expects; and the window events the views
// listen to (focus changes, file drops) reach a page's listeners.
#include "../support/plugin_harness.hpp"

namespace appshell::plugin_test {
namespace {

// Sends commands to an application on the headless backend as a page would, and compares both the
// answers and the window state the backend recorded. The tests share this list of granted
// commands, so a test that sends another one needs it added here. Each test has its own
// application, but within a test the windows keep their state from call to call, so the order of
// the calls matters. The last test goes the other way: it registers listeners, fires window events
// at the backend and looks for what was delivered to the page.
std::set<std::string, std::less<>> view_grants() {
  return {"window|get_all_windows", "window|show", "window|hide", "window|close", "window|minimize",
          "window|unminimize", "window|set_focus", "window|is_visible", "window|is_focused", "window|is_minimized",
          "window|set_size", "window|set_position", "window|outer_position", "window|inner_position",
          "window|outer_size", "window|inner_size", "window|scale_factor", "window|current_monitor",
          "window|primary_monitor", "window|available_monitors", "window|monitor_from_point",
          "window|cursor_position", "window|set_ignore_cursor_events", "window|set_always_on_top",
          "window|set_focusable", "window|set_resizable", "window|start_dragging", "webview|create_webview_window",
          "webview|get_all_webviews", "app|name", "app|version", "app|identifier", "event|listen", "event|unlisten"};
}

// The window also starts hidden, because window() sets visible to false; the first is_visible
// check depends on it.
WindowConfig overlay(std::string label, std::string url, double w, double h) {
  WindowConfig c = window(std::move(label), std::move(url));
  c.width = w;
  c.height = h;
  c.focusable = false;
  c.transparent = true;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.decorations = false;
  c.resizable = false;
  c.shadow = false;
  return c;
}

// The package values are the ones the app|name, app|version and app|identifier cases expect back.
// The nullptr is the place of the run handler, which these tests do not use.
App view_app() {
  return App(Builder{}, view_grants(), {window("main"), overlay("hud", "/hud", 160, 80)}, nullptr,
             {"com.talvenquirrel.app", "Talvenquirrel", "1.6.2"});
}

// `size` picks the field names: logical(84, 40, true) gives type "Logical" with width 84 and
// height 40, while false gives x and y for a position.
Json logical(double a, double b, bool size) {
  return size ? Json{{"type", "Logical"}, {"width", a}, {"height", b}} : Json{{"type", "Logical"}, {"x", a}, {"y", b}};
}
Json physical(int a, int b, bool size) {
  return size ? Json{{"type", "Physical"}, {"width", a}, {"height", b}} : Json{{"type", "Physical"}, {"x", a}, {"y", b}};
}

// Checks the shape and not the values, since those belong to the backend. A null answer fails at
// is_object, and workArea is looked into only after it was found.
bool is_monitor(const Json& m) {
  return m.is_object() && m.contains("position") && m.contains("size") && m.contains("workArea") &&
         m["workArea"].contains("size") && m.contains("scaleFactor");
}

TEST(WindowCommands, EveryOperationTheViewsUseIsAnswered) {
  App app = view_app();
  // Adds the target label to the other arguments: x 5 and y 5 become an object with label "hud", x
  // 5 and y 5.
  auto hud = [](Json extra = Json::object()) {
    extra["label"] = "hud";
    return extra;
  };
  struct Case {
    const char* cmd;
    Json args;
    std::function<bool(const Json&)> check;
  };
  auto is_null = [](const Json& v) { return v.is_null(); };
  // Captures the expected value by copy, because the check runs long after this call has returned.
  auto equals = [](Json expected) { return [expected](const Json& v) { return v == expected; }; };
  // The cases form one sequence, each building on the window state left by those before: hidden,
  // shown, focused, minimized, restored, resized, moved and hidden again. A setter answers null,
  // and where a getter exists the next case reads the new value back. Logical 84 by 40 is read
  // back as 84 by 40, so the expected numbers hold for a scale factor of 1. The point at x -100000
  // lies on no monitor and gives null, not an error.
  std::vector<Case> cases = {
      {"plugin:window|get_all_windows", Json::object(), equals(Json{"main", "hud"})},
      {"plugin:window|is_visible", hud(), equals(false)},
      {"plugin:window|show", hud(), is_null},
      {"plugin:window|is_visible", hud(), equals(true)},
      {"plugin:window|set_focus", hud(), is_null},
      {"plugin:window|is_focused", hud(), equals(true)},
      {"plugin:window|minimize", hud(), is_null},
      {"plugin:window|is_minimized", hud(), equals(true)},
      {"plugin:window|unminimize", hud(), is_null},
      {"plugin:window|is_minimized", hud(), equals(false)},
      {"plugin:window|set_size", hud({{"value", logical(84, 40, true)}}), is_null},
      {"plugin:window|outer_size", hud(), equals(Json{{"width", 84}, {"height", 40}})},
      {"plugin:window|inner_size", hud(), equals(Json{{"width", 84}, {"height", 40}})},
      {"plugin:window|set_size", hud({{"value", physical(320, 160, true)}}), is_null},
      {"plugin:window|outer_size", hud(), equals(Json{{"width", 320}, {"height", 160}})},
      {"plugin:window|set_position", hud({{"value", logical(10, 20, false)}}), is_null},
      {"plugin:window|outer_position", hud(), equals(Json{{"x", 10}, {"y", 20}})},
      {"plugin:window|set_position", hud({{"value", physical(-5, 7, false)}}), is_null},
      {"plugin:window|outer_position", hud(), equals(Json{{"x", -5}, {"y", 7}})},
      {"plugin:window|inner_position", hud(), [](const Json& v) { return v.contains("x") && v.contains("y"); }},
      {"plugin:window|scale_factor", hud(), [](const Json& v) { return v.is_number() && v.get<double>() >= 1; }},
      {"plugin:window|current_monitor", hud(), is_monitor},
      {"plugin:window|primary_monitor", hud(), is_monitor},
      {"plugin:window|available_monitors", hud(), [&](const Json& v) { return v.is_array() && !v.empty() && is_monitor(v[0]); }},
      {"plugin:window|monitor_from_point", hud({{"x", 5}, {"y", 5}}), is_monitor},
      {"plugin:window|monitor_from_point", hud({{"x", -100000}, {"y", 5}}), is_null},
      {"plugin:window|cursor_position", hud(), [](const Json& v) { return v.contains("x") && v.contains("y"); }},
      {"plugin:window|set_ignore_cursor_events", hud({{"value", true}}), is_null},
      {"plugin:window|set_always_on_top", hud({{"value", false}}), is_null},
      {"plugin:window|set_focusable", hud({{"value", true}}), is_null},
      {"plugin:window|set_resizable", hud({{"value", false}}), is_null},
      {"plugin:window|start_dragging", hud(), is_null},
      {"plugin:window|hide", hud(), is_null},
      {"plugin:window|is_visible", hud(), equals(false)},
      {"plugin:webview|get_all_webviews", Json::object(),
       equals(Json{{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "hud"}, {"windowLabel", "hud"}}})},
      {"plugin:app|name", Json::object(), equals("Talvenquirrel")},
      {"plugin:app|version", Json::object(), equals("1.6.2")},
      {"plugin:app|identifier", Json::object(), equals("com.talvenquirrel.app")},
  };
  for (const auto& c : cases) {
    // All calls come from the page in "hud", even those that are not about one window; the label
    // in the arguments names the target.
    auto r = app.call("hud", c.cmd, c.args);
    // A refused command ends the test, since later cases build on its effect. A wrong answer is
    // only recorded and the sequence goes on.
    ASSERT_TRUE(r.ok) << c.cmd << " " << c.args << ": " << r.error;
    EXPECT_TRUE(c.check(r.value)) << c.cmd << " " << c.args << " answered " << r.value;
  }
  // These setters have no getter among the cases, so their effect is read from the backend.
  // overlay() started the window with always_on_top true and focusable false, so the opposite
  // values here can only come from the commands.
  auto state = app.fake->window("hud");
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->ignore_cursor_events);
  EXPECT_FALSE(state->config.always_on_top);
  EXPECT_TRUE(state->config.focusable);
  EXPECT_EQ(state->drag_starts, 1);

  // Closing raises the close request; unprevented, the window goes.
  ASSERT_TRUE(app.call("main", "plugin:window|close", {{"label", "hud"}}).ok);
  // Asked from "main", because the page in "hud" went with its window.
  EXPECT_EQ(app.call("main", "plugin:window|get_all_windows").value, Json{"main"});
  EXPECT_EQ(app.call("main", "plugin:window|show", {{"label", "hud"}}).error, "window \"hud\" not found");
}

TEST(WindowCommands, ARecreatedWindowTakesTheSizeAndFlagsItIsGiven) {
  App app = view_app();
  // What the settings window sends to bring the recording control back.
  Json options{{"label", "recording-control"}, {"url", "/recording-control"}, {"title", ""},
               {"width", 84}, {"height", 40}, {"resizable", false}, {"decorations", false},
               {"transparent", true}, {"shadow", false}, {"alwaysOnTop", true}, {"visible", false},
               {"skipTaskbar", true}, {"focusable", false}};
  // The page's names are in camel case, such as alwaysOnTop, and have to arrive in the matching
  // fields of the window's configuration, which the checks below go through one by one.
  ASSERT_TRUE(app.call("main", "plugin:webview|create_webview_window", {{"options", options}}).ok);
  auto w = app.fake->window("recording-control");
  ASSERT_TRUE(w.has_value());
  // The page gave only a path; it is completed with the application's own scheme and host.
  EXPECT_EQ(w->url, "tq://localhost/recording-control");
  EXPECT_EQ(w->size, (PhysicalSize{84, 40}));
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->config.focusable);
  EXPECT_FALSE(w->config.decorations);
  EXPECT_FALSE(w->config.resizable);
  EXPECT_TRUE(w->config.transparent);
  EXPECT_TRUE(w->config.always_on_top);
  EXPECT_TRUE(w->config.skip_taskbar);
  EXPECT_FALSE(w->config.shadow);
  // Found by label afterwards, as the page's getByLabel looks it up.
  auto all = app.call("main", "plugin:webview|get_all_webviews").value;
  // The window was added while the application runs, so the list must cover more than the windows
  // it was started with.
  EXPECT_NE(std::find(all.begin(), all.end(), Json{{"label", "recording-control"}, {"windowLabel", "recording-control"}}),
            all.end());
}

// A window named only by its label comes with the size and flags the manifest
// declares for that label.
TEST(WindowCommands, AWindowCreatedByLabelAloneGetsTheManifestsSizeAndFlags) {
  WindowConfig declared = overlay("recording-control", "/recording-control", 84, 40);
  // Declared but not opened at the start, which leaves the label free for the page to create. The
  // check after the build confirms it.
  declared.create = false;
  App app(Builder{}, view_grants(), {window("main"), declared});
  ASSERT_FALSE(app.fake->window("recording-control").has_value());
  // Only the label is sent, so the address, size and flags checked below have no other source than
  // the declared entry.
  ASSERT_TRUE(app.call("main", "plugin:webview|create_webview_window", {{"options", {{"label", "recording-control"}}}}).ok);
  auto w = app.fake->window("recording-control");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->url, "tq://localhost/recording-control");
  EXPECT_EQ(w->size, (PhysicalSize{84, 40}));
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->config.focusable);
  EXPECT_TRUE(w->config.always_on_top);
  EXPECT_TRUE(w->config.skip_taskbar);

  // What the page gives wins; the rest still comes from the manifest.
  ASSERT_TRUE(app.call("main", "plugin:window|close", {{"label", "recording-control"}}).ok);
  // The window was closed first, so this creates it anew. Width 100 and visible come from the
  // page; the height of 40 is not given and comes from the manifest, which makes 100 by 40.
  Json options{{"label", "recording-control"}, {"width", 100}, {"visible", true}};
  ASSERT_TRUE(app.call("main", "plugin:webview|create_webview_window", {{"options", options}}).ok);
  // Looked up again, because w still describes the window that was closed.
  w = app.fake->window("recording-control");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->url, "tq://localhost/recording-control");
  EXPECT_EQ(w->size, (PhysicalSize{100, 40}));
  EXPECT_TRUE(w->visible);
  EXPECT_FALSE(w->config.focusable);

  // A label the manifest does not know gets the layer's defaults.
  ASSERT_TRUE(app.call("main", "plugin:webview|create_webview_window", {{"options", {{"label", "extra"}}}}).ok);
  w = app.fake->window("extra");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->url, "tq://localhost/index.html");
  // Neither the page nor the manifest gives a size here, and the result differs from the 84 by 40
  // declared for the other label, so nothing of that entry leaks into this window.
  EXPECT_EQ(w->size, (PhysicalSize{800, 600}));
  EXPECT_TRUE(w->config.focusable);
}

TEST(WindowCommands, FocusChangesAndFileDropsReachThePagesListeners) {
  App app = view_app();
  // The handler number is the page's callback id, and it comes back in each delivered message. The
  // target limits the listener to events of the window "main".
  auto listen = [&](const char* event, std::uint64_t handler) {
    auto r = app.call("main", "plugin:event|listen",
                      {{"event", event}, {"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"handler", handler}});
    ASSERT_TRUE(r.ok) << r.error;
  };
  // Each event gets its own number, so a delivery shows which listener it was meant for.
  listen("appshell://focus", 11);
  listen("appshell://blur", 12);
  listen("appshell://drag-drop", 13);
  listen("appshell://drag-enter", 14);

  auto delivered = [&](std::uint64_t callback, const std::function<bool(const Json&)>& payload_ok) {
    return app.fake->wait_for_delivery("main", [&](const Json& m) {
      // The outer payload is the event's envelope and the inner one its data. A message without a
      // callback counts as 0, which no listener here uses.
      return m.value("callback", std::uint64_t{0}) == callback && payload_ok(m["payload"]["payload"]);
    });
  };
  WindowEvent focus;
  // Focus and blur are one kind of window event; the flag decides which of the two page events is
  // sent, so true has to reach callback 11 and false callback 12.
  focus.kind = WindowEvent::Kind::Focused;
  focus.focused = true;
  app.fake->fire_window_event("main", focus);
  EXPECT_TRUE(delivered(11, [](const Json&) { return true; }));
  focus.focused = false;
  app.fake->fire_window_event("main", focus);
  EXPECT_TRUE(delivered(12, [](const Json&) { return true; }));

  WindowEvent drop;
  drop.kind = WindowEvent::Kind::DragDrop;
  // Enter and Drop carry the same paths and position and differ only in the drag kind, so the
  // callback number alone shows that each went to its own listener.
  drop.drag = WindowEvent::DragKind::Enter;
  drop.paths = {"/home/u/Recordings/a b.wav"};
  drop.position = {30, 40};
  app.fake->fire_window_event("main", drop);
  drop.drag = WindowEvent::DragKind::Drop;
  app.fake->fire_window_event("main", drop);
  // Paths arrive as a list even for a single file, and the space in the name must come through
  // unchanged.
  auto paths_and_position = [](const Json& p) {
    return p["paths"] == Json{"/home/u/Recordings/a b.wav"} && p["position"] == Json{{"x", 30}, {"y", 40}};
  };
  EXPECT_TRUE(delivered(14, paths_and_position));
  EXPECT_TRUE(delivered(13, paths_and_position));

  // Another window's focus does not reach main's window-scoped listener.
  focus.focused = true;
  app.fake->fire_window_event("hud", focus);
  auto before = app.fake->window("main")->delivered.size();
  listen("appshell://resize", 15);  // a round trip: the hud event has been handled by now
  EXPECT_EQ(app.fake->window("main")->delivered.size(), before);
}

}  // namespace
}  // namespace appshell::plugin_test
