// The window operations the views use, for real: the shell's own context
// (its windows, its one capability, the built pages) on GTK and WebKitGTK
// under a private X display with a window manager. Every call goes out from
// a page through the bridge, as the page-side API sends it, and must come
// back answered; where the answer can be checked against the native window,
// it is.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "build_app_context.hpp"
#include "page_driver.hpp"
#include "xsession.hpp"

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;

// Calls a command from the window's page; the reply envelope.
Json page_call(const appshell::WebviewWindow& w, const std::string& cmd, Json args = Json::object()) {
  auto r = tq_test::call_from_page(w, cmd, std::move(args));
  EXPECT_TRUE(r.ok()) << cmd << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json(nullptr);
}

// The value of a call that must succeed.
Json ok_value(const appshell::WebviewWindow& w, const std::string& cmd, Json args = Json::object()) {
  Json reply = page_call(w, cmd, args);
  if (!reply.is_object()) return nullptr;
  EXPECT_EQ(reply.value("ok", false), true) << cmd << " " << args << " from " << w.label() << ": " << reply;
  return reply.value("value", Json(nullptr));
}

// Repeats a page call until its value is `expected` (the window manager and
// the X server answer asynchronously).
bool eventually(const appshell::WebviewWindow& w, const std::string& cmd, const Json& args, const Json& expected) {
  Json last;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    Json reply = page_call(w, cmd, args);
    last = reply.is_object() ? reply.value("value", Json(nullptr)) : Json(nullptr);
    if (last == expected) return true;
    std::this_thread::sleep_for(30ms);
  }
  ADD_FAILURE() << cmd << " " << args << " stayed " << last << ", expected " << expected;
  return false;
}

template <typename T>
T on_ui(appshell::AppHandle& app, std::function<T()> fn) {
  auto p = std::make_shared<std::promise<T>>();
  (void)app.run_on_main_thread([p, fn] { p->set_value(fn()); });
  return p->get_future().get();
}

// Runs the shell's context with a display of its own; `script` drives it
// from a second thread once the settings window's page has its bridge.
void run_shell_windows(const std::function<void(appshell::AppHandle&)>& script) {
  std::string why;
  auto x = tq_test::XSession::start(&why);
  if (!x) GTEST_SKIP() << "no X display: " << why;
  tq_test::ScratchDirs scratch("window-ops-e2e");
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  auto app = appshell::Builder().build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
    for (const char* label : {"main", "hud", "recording-control"}) {
      if (auto w = handle.get_webview_window(label)) (void)tq_test::wait_for_bridge(*w);
    }
    script(handle);
  });
  EXPECT_EQ(code, 0);
}

appshell::WebviewWindow window(appshell::AppHandle& app, const std::string& label) {
  auto w = app.get_webview_window(label);
  if (!w) ADD_FAILURE() << "no window " << label;
  return *w;
}

TEST(WindowOps, EveryOperationTheViewsUseIsAnsweredFromThePages) {
  run_shell_windows([](appshell::AppHandle& app) {
    auto hud = window(app, "hud");
    auto main = window(app, "main");
    const Json self{{"label", "hud"}};
    auto with = [&](Json extra) {
      extra["label"] = "hud";
      return extra;
    };

    // The HUD's page places its window once at start (hidden, at its anchor);
    // the operations below come after that, so it moves nothing under them.
    ASSERT_TRUE(tq_test::wait_for_answer(
        hud, "const r = document.querySelector('[data-testid=hud-root]'); return !!r && Number(r.dataset.windowRuns) >= 1;",
        true));

    // The HUD moves, sizes, shows and hides itself.
    EXPECT_EQ(ok_value(hud, "plugin:window|is_visible", self), false);
    ok_value(hud, "plugin:window|set_size", with({{"value", {{"type", "Logical"}, {"width", 160}, {"height", 80}}}}));
    ok_value(hud, "plugin:window|set_position", with({{"value", {{"type", "Physical"}, {"x", 100}, {"y", 200}}}}));
    ok_value(hud, "plugin:window|set_always_on_top", with({{"value", true}}));
    ok_value(hud, "plugin:window|show", self);
    EXPECT_TRUE(eventually(hud, "plugin:window|is_visible", self, true));
    EXPECT_TRUE(eventually(hud, "plugin:window|outer_size", self, Json{{"width", 160}, {"height", 80}}));
    EXPECT_TRUE(eventually(hud, "plugin:window|outer_position", self, Json{{"x", 100}, {"y", 200}}));
    ok_value(hud, "plugin:window|set_position", with({{"value", {{"type", "Logical"}, {"x", 300}, {"y", 40}}}}));
    EXPECT_TRUE(eventually(hud, "plugin:window|outer_position", self, Json{{"x", 300}, {"y", 40}}));
    EXPECT_EQ(ok_value(hud, "plugin:window|inner_size", self), (Json{{"width", 160}, {"height", 80}}));
    EXPECT_EQ(ok_value(hud, "plugin:window|scale_factor", self), 1.0);
    Json monitor = ok_value(hud, "plugin:window|current_monitor", self);
    EXPECT_EQ(monitor["size"], (Json{{"width", 1280}, {"height", 800}}));
    EXPECT_TRUE(monitor["workArea"].contains("size"));
    ok_value(hud, "plugin:window|set_ignore_cursor_events", with({{"value", true}}));
    ok_value(hud, "plugin:window|set_ignore_cursor_events", with({{"value", false}}));
    ok_value(hud, "plugin:window|set_focusable", with({{"value", false}}));
    EXPECT_EQ(on_ui<bool>(app, [&] { return gtk_window_get_accept_focus(hud.native_handle()->gtk_window) != 0; }), false);
    // Not focusable: answered with a reason, never left hanging.
    EXPECT_EQ(page_call(hud, "plugin:window|set_focus", self)["ok"], false);
    // Dragging needs a pointer button down on the page: answered with a reason otherwise.
    Json drag = page_call(hud, "plugin:window|start_dragging", self);
    EXPECT_EQ(drag["error"], "no pointer button is down") << drag;
    // With the button down on the page (as the drag region's mousedown sends it) the move starts.
    ASSERT_EQ(std::system("xdotool mousemove 320 60 mousedown 1"), 0);
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      drag = page_call(hud, "plugin:window|start_dragging", self);
      if (drag["ok"] == true) break;
      std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(drag["ok"], true) << drag;
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    ok_value(hud, "plugin:window|hide", self);
    EXPECT_TRUE(eventually(hud, "plugin:window|is_visible", self, false));

    // The settings window: shows, takes the focus, minimises (its title bar).
    const Json m{{"label", "main"}};
    ok_value(main, "plugin:window|show", m);
    ok_value(main, "plugin:window|set_focus", m);
    EXPECT_TRUE(eventually(main, "plugin:window|is_focused", m, true));
    ok_value(main, "plugin:window|minimize", m);
    EXPECT_TRUE(eventually(main, "plugin:window|is_minimized", m, true));
    // Restoring is the tray's (native code); pages have no unminimize grant.
    EXPECT_EQ(page_call(main, "plugin:window|unminimize", m)["error"], "window.unminimize not allowed on window main");
    ASSERT_TRUE(main.unminimize().ok());
    EXPECT_TRUE(eventually(main, "plugin:window|is_minimized", m, false));
    EXPECT_EQ(ok_value(main, "plugin:window|outer_size", m), (Json{{"width", 957}, {"height", 680}}));

    // Another window by label, and the application's name and version.
    Json all = ok_value(main, "plugin:webview|get_all_webviews");
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(ok_value(main, "plugin:window|is_visible", {{"label", "popup-update"}}), false);
    EXPECT_EQ(ok_value(main, "plugin:app|name"), "Talvenquirrel");
    EXPECT_EQ(ok_value(main, "plugin:app|version"), "1.6.2");
    // Closing another window by label: it is gone afterwards.
    ok_value(main, "plugin:window|close", {{"label", "popup-error"}});
    EXPECT_FALSE(app.get_webview_window("popup-error").has_value());
  });
}

TEST(WindowOps, FocusChangesReachTheSettingsWindowsListener) {
  run_shell_windows([](appshell::AppHandle& app) {
    auto main = window(app, "main");
    auto popup = window(app, "popup-update");
    // What onFocusChanged does: window-scoped listeners for focus and blur.
    auto r = eval_in_page(main,
                  "const i = window.__APPSHELL_INTERNALS__; window.__focus = [];"
                  "for (const [name, value] of [['appshell://focus', true], ['appshell://blur', false]]) {"
                  "  const cb = i.registerCallback(() => window.__focus.push(value));"
                  "  const reply = JSON.parse(await i.postMessage(JSON.stringify({cmd: 'plugin:event|listen',"
                  "    args: {event: name, target: {kind: 'AnyLabel', label: 'main'}, handler: cb}})));"
                  "  if (!reply.ok) return reply; }"
                  "return {ok: true};");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ((*r)["ok"], true) << *r;
    ok_value(main, "plugin:window|show", {{"label", "main"}});
    ok_value(main, "plugin:window|set_focus", {{"label", "main"}});
    EXPECT_TRUE(eventually(main, "plugin:window|is_focused", {{"label", "main"}}, true));
    ok_value(popup, "plugin:window|show", {{"label", "popup-update"}});
    ok_value(popup, "plugin:window|set_focus", {{"label", "popup-update"}});
    EXPECT_TRUE(eventually(main, "plugin:window|is_focused", {{"label", "main"}}, false));
    Json seen;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      seen = *eval_in_page(main, "return window.__focus;");
      if (seen.size() >= 2) break;
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_GE(seen.size(), 2u) << seen;
    EXPECT_EQ(seen.front(), true);
    EXPECT_EQ(seen.back(), false);
  });
}

TEST(WindowOps, ARecreatedRecordingControlGetsItsDeclaredFlags) {
  run_shell_windows([](appshell::AppHandle& app) {
    auto main = window(app, "main");
    // Gone, as it may be when the settings ask for it.
    ASSERT_TRUE(window(app, "recording-control").destroy().ok());
    for (auto until = std::chrono::steady_clock::now() + 5s;
         app.get_webview_window("recording-control") && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(app.get_webview_window("recording-control").has_value());

    Json options{{"label", "recording-control"}, {"url", "/recording-control"}, {"title", ""},
                 {"width", 84}, {"height", 40}, {"resizable", false}, {"decorations", false},
                 {"transparent", true}, {"shadow", false}, {"alwaysOnTop", true}, {"visible", false},
                 {"skipTaskbar", true}, {"focusable", false}};
    EXPECT_EQ(page_call(main, "plugin:webview|create_webview_window", {{"options", options}}),
              (Json{{"ok", true}, {"value", nullptr}}));
    auto control = app.get_webview_window("recording-control");
    ASSERT_TRUE(control.has_value());
    const Json self{{"label", "recording-control"}};
    EXPECT_EQ(ok_value(main, "plugin:window|is_visible", self), false);
    Json flags = on_ui<Json>(app, [&] {
      GtkWindow* g = control->native_handle()->gtk_window;
      return Json{gtk_window_get_decorated(g) != 0, gtk_window_get_resizable(g) != 0,
                  gtk_window_get_accept_focus(g) != 0, gtk_window_get_skip_taskbar_hint(g) != 0};
    });
    EXPECT_EQ(flags, (Json{false, false, false, true}));
    // Its page loads from the app origin and can call the layer.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      auto r = eval_in_page(*control, "return typeof window.__APPSHELL_INTERNALS__ === 'object' && location.pathname;");
      if (r.ok() && *r == "/recording-control") break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ok_value(*control, "plugin:window|scale_factor", self), 1.0);
  });
}

// The small windows have the size they were declared with from creation:
// while hidden, and once shown without their views setting a size first.
TEST(WindowOps, ASmallWindowShowsAtItsDeclaredSize) {
  run_shell_windows([](appshell::AppHandle& app) {
    auto main = window(app, "main");
    const std::pair<const char*, Json> declared[] = {
        {"hud", Json{{"width", 160}, {"height", 80}}},
        {"recording-control", Json{{"width", 84}, {"height", 40}}},
        {"snap-guide", Json{{"width", 1}, {"height", 1}}},
    };
    for (const auto& [label, size] : declared) {
      const Json self{{"label", label}};
      EXPECT_EQ(ok_value(main, "plugin:window|is_visible", self), false) << label;
      EXPECT_EQ(ok_value(main, "plugin:window|outer_size", self), size) << label << " while hidden";
    }
    for (const auto& [label, size] : declared) {
      const Json self{{"label", label}};
      ok_value(main, "plugin:window|show", self);
      EXPECT_TRUE(eventually(main, "plugin:window|is_visible", self, true)) << label;
      EXPECT_TRUE(eventually(main, "plugin:window|outer_size", self, size)) << label << " once shown";
      ok_value(main, "plugin:window|hide", self);
    }
  });
}

}  // namespace
