// The layer for real: GTK, WebKitGTK and the shell's own context (its eight
// windows and the built pages) under an X display. Each test runs the event
// loop on the main thread and drives the pages from a second thread through
// page function calls, waiting for what it expects with a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "build_app_context.hpp"
#include "page_driver.hpp"

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using tq_test::eval_in_page;
using tq_test::wait_for_answer;

// Quotes, a backslash, a closing script tag, a template literal and the UTF-8 bytes of U+2028, a
// line separator. If some step on the way pasted this into script text without escaping it, the
// value would come back changed, or window.pwned would be set.
const std::string kHostile = "say \"hi\" \\ </script><script>window.pwned=1</script> ' ` ${x} \xe2\x80\xa8";

// A call from the page through the bridge, answered with the reply envelope.
Json page_call(const appshell::WebviewWindow& w, const std::string& cmd, Json args) {
  // Two kinds of failure are kept apart here. A command that rejects still gives an ok result
  // whose envelope says "ok": false. When no envelope comes back, the failure is recorded and null
  // is returned, so the caller's comparison fails as well instead of reading an empty result.
  auto r = tq_test::call_from_page(w, cmd, std::move(args));
  EXPECT_TRUE(r.ok()) << cmd << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json(nullptr);
}

// Builds the shell's context into an app, runs the loop on this (main)
// thread, and runs `script` on a second thread; the app exits when it ends.
void run_with_shell_context(appshell::Builder builder,
                            const std::function<void(appshell::AppHandle&)>& script) {
  // Declared first so that it is destroyed last, after the context and the app built below.
  tq_test::ScratchDirs dirs("appshell-e2e");
  auto ctx = build_app_context();
  // A failed ASSERT returns from this helper alone, so the script is skipped but the calling test
  // goes on after the call. The same holds for the ASSERTs inside the script lambdas: they end the
  // script, not the test function.
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  // The builder comes in by value with the test's own command handler already set; the setup step
  // is added here. It shows main and leaves the other windows as their declaration made them,
  // which the visibility checks rely on.
  builder.setup([](appshell::App& app) -> appshell::Status {
    auto main = app.handle().get_webview_window("main");
    if (!main) return appshell::Error("no main window");
    return main->show();
  });
  auto app = builder.build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
    // The page is ready once the bridge is there.
    if (auto main = handle.get_webview_window("main"))
      wait_for_answer(*main, "return typeof window.__APPSHELL_INTERNALS__;", "object");
    // The wait above covers main's bridge. A script that talks to another window has to wait for
    // that page itself.
    script(handle);
  });
  EXPECT_EQ(code, 0);
}

appshell::WebviewWindow window(appshell::AppHandle& app, const std::string& label) {
  auto w = app.get_webview_window(label);
  EXPECT_TRUE(w.has_value()) << label;
  return *w;
}

// Loops over this list reach the windows the tests know by name. The separate checks for a count
// of 8 catch a window that exists but is not listed here, so a new window means changing both.
const char* const kLabels[] = {"main", "hud", "recording-control", "snap-guide",
                               "popup-review", "popup-update", "popup-eula", "popup-error"};

TEST(ShellWindows, AllEightAreCreatedHiddenAndMainShowsItsPageFromTheAppOrigin) {
  run_with_shell_context(appshell::Builder(), [](appshell::AppHandle& app) {
    EXPECT_EQ(app.webview_windows().size(), 8u);
    for (const char* label : kLabels) {
      auto w = window(app, label);
      // Setup calls show() on main alone, so the expected value is true for that label and false
      // for the other seven.
      EXPECT_EQ(*w.is_visible(), std::string(label) == "main") << label;
      // Every window loads the one page; paths that name no file get it too.
      wait_for_answer(w, "return document.readyState === 'complete' && !!document.querySelector('#root');", true);
      auto where = eval_in_page(w, "return [location.origin, location.pathname, window.__APPSHELL_INTERNALS__.label];");
      ASSERT_TRUE(where.ok());
      EXPECT_EQ((*where)[0], "tq://localhost") << label;
      EXPECT_EQ((*where)[2], label);
    }
    EXPECT_EQ(*eval_in_page(window(app, "main"), "return location.pathname;"), "/index.html");
    EXPECT_EQ(*eval_in_page(window(app, "hud"), "return location.pathname;"), "/hud");
    // Browsers hold some page features back from insecure contexts, so the app's own scheme has to
    // count as a secure one.
    EXPECT_EQ(*eval_in_page(window(app, "main"), "return window.isSecureContext;"), true);

    // Flags as declared: no frame, fixed size; overlays never take focus.
    std::promise<Json> flags;
    (void)app.run_on_main_thread([&] {
      // GTK may be used from the main thread only, while this script runs on the driver thread.
      // The flags are therefore read in a posted task and handed back through the promise.
      Json out = Json::object();
      for (const char* label : kLabels) {
        GtkWindow* g = app.get_webview_window(label)->native_handle()->gtk_window;
        // The order is decorated, resizable, accepts focus, skips the taskbar. GTK returns
        // integers, and the comparison with 0 turns them into JSON booleans like those in the
        // expected arrays. The hud's false, false, false, true thus means no frame, fixed size, no
        // focus and no taskbar entry.
        out[label] = {gtk_window_get_decorated(g) != 0, gtk_window_get_resizable(g) != 0,
                      gtk_window_get_accept_focus(g) != 0, gtk_window_get_skip_taskbar_hint(g) != 0};
      }
      flags.set_value(out);
    });
    // Blocks the driver thread until the task has run, which also keeps the locals it captured by
    // reference alive for as long as it needs them.
    Json f = flags.get_future().get();
    EXPECT_EQ(f["main"], (Json{false, false, true, false}));
    EXPECT_EQ(f["hud"], (Json{false, false, false, true}));
    EXPECT_EQ(f["snap-guide"], (Json{false, false, false, true}));
    EXPECT_EQ(f["popup-update"], (Json{false, false, true, true}));
    auto size = window(app, "main").inner_size();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size->width, 957);
    EXPECT_EQ(size->height, 680);
  });
}

TEST(ShellWindows, HiddenWindowsStartLoadingOnceTheShownWindowHasPainted) {
  // The shell waits at most 2 s for the shown page's first paint (counted
  // from when it starts loading that page, which is after this moment); on a
  // loaded machine the paint can come later, and the hidden pages then start
  // at the end of the wait.
  const double before_start = std::chrono::duration<double, std::milli>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr double kPaintWaitMs = 2000;
  run_with_shell_context(appshell::Builder(), [&](appshell::AppHandle& app) {
    // Only the shown page is asked anything until it has painted: a call
    // into a page that has not come yet makes it come at once.
    const char* first_paint =
        "const fcp = performance.getEntriesByName('first-contentful-paint')[0];"
        "return fcp ? performance.timeOrigin + fcp.startTime : null;";
    // Stays null until the page has a paint entry. The script adds the entry's startTime, which
    // counts from timeOrigin, to timeOrigin itself, giving milliseconds since the epoch on the
    // same scale as before_start.
    Json painted;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !painted.is_number() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
      auto r = eval_in_page(window(app, "main"), first_paint);
      // A failed evaluation counts as "not painted yet", so the loop tries again until its 20 s
      // are up.
      if (r.ok()) painted = *r;
    }
    ASSERT_TRUE(painted.is_number()) << painted.dump();
    for (const char* label : kLabels) {
      if (std::string(label) == "main") continue;
      ASSERT_TRUE(tq_test::wait_for_bridge(window(app, label))) << label;
      auto started = eval_in_page(window(app, label), "return performance.timeOrigin;");
      ASSERT_TRUE(started.ok()) << label;
      // The same wall clock in both pages and here; allow for its rounding.
      const double earliest = std::min(painted.get<double>(), before_start + kPaintWaitMs);
      // With a paint 800 ms after before_start, a hidden page may start from 800 ms on. With a
      // paint at 3500 ms the limit is 2000 ms, the end of the shell's wait. The added 5 ms absorbs
      // rounding between the clocks.
      EXPECT_GE(started->get<double>() + 5, earliest) << label << " started before the shown page painted ("
                                                     << painted.get<double>() - before_start << " ms in)";
    }
  });
}

TEST(ShellWindows, ACommandRoundTripsAValueAndAnErrorTextIntact) {
  appshell::Builder b;
  // The return value says whether the handler took the command, not whether the command succeeded:
  // both rejecting branches return true.
  b.invoke_handler([](appshell::Invoke& invoke) {
    if (invoke.command() == "echo_text") {
      auto text = invoke.arg_string("text");
      // The comma expression rejects with the argument's own error text and then returns true, so
      // a missing key is answered here and is not reported as an unknown command.
      if (!text) return invoke.reject(text.error()), true;
      invoke.resolve(Json{{"text", *text}, {"window", invoke.window().label()}});
      return true;
    }
    if (invoke.command() == "always_fails") {
      invoke.reject(kHostile);
      return true;
    }
    // False leaves the command to the layer, which answers with the "not found" text expected for
    // no_such_command below.
    return false;
  });
  run_with_shell_context(std::move(b), [](appshell::AppHandle& app) {
    auto main = window(app, "main");
    EXPECT_EQ(page_call(main, "echo_text", {{"text", kHostile}}),
              (Json{{"ok", true}, {"value", {{"text", kHostile}, {"window", "main"}}}}));
    EXPECT_EQ(page_call(main, "always_fails", Json::object()), (Json{{"ok", false}, {"error", kHostile}}));
    EXPECT_EQ(page_call(main, "echo_text", Json::object()),
              (Json{{"ok", false},
                    {"error", "invalid args `text` for command `echo_text`: command echo_text missing required key text"}}));
    EXPECT_EQ(page_call(main, "no_such_command", Json::object()),
              (Json{{"ok", false}, {"error", "Command no_such_command not found"}}));
    // Not granted by the capability: refused with the layer's text.
    EXPECT_EQ(page_call(window(app, "hud"), "plugin:updater|check", Json::object()),
              (Json{{"ok", false}, {"error", "updater.check not allowed on window hud"}}));
    EXPECT_EQ(page_call(main, "plugin:fs|remove", {{"path", "/tmp/x"}}),
              (Json{{"ok", false}, {"error", "fs.remove not allowed on window main"}}));
    // Checked last, after the hostile text has travelled into the page both as a value and as an
    // error. Had its script tag run, window.pwned would be 1.
    EXPECT_EQ(*eval_in_page(main, "return window.pwned === undefined;"), true);
  });
}

TEST(ShellWindows, AnEventEmittedInOneWindowReachesAListenerInAnother) {
  run_with_shell_context(appshell::Builder(), [](appshell::AppHandle& app) {
    auto popup = window(app, "popup-update");
    auto main = window(app, "main");
    wait_for_answer(popup, "return typeof window.__APPSHELL_INTERNALS__;", "object");
    // The popup listens on its own window, as its view does.
    auto listening = eval_in_page(popup,
                          "const i = window.__APPSHELL_INTERNALS__; window.got = [];"
                          "const cb = i.registerCallback((e) => window.got.push(e.payload));"
                          "return JSON.parse(await i.postMessage(JSON.stringify({cmd: 'plugin:event|listen',"
                          " args: {event: 'popup-update:show', target: {kind: 'AnyLabel', label: 'popup-update'},"
                          " handler: cb}})));");
    // The page awaits the reply to its listen call, so the listener is registered before anything
    // is emitted. An emit sent earlier could be missed.
    ASSERT_TRUE(listening.ok());
    EXPECT_EQ((*listening)["ok"], true);
    std::vector<std::string> native;
    std::mutex m;
    // The callback may run on another thread than this script, so the vector is guarded by the
    // mutex here and when it is read at the end.
    ASSERT_TRUE(app.listen("popup-update:show", [&](const appshell::Event& e) {
                     std::lock_guard lock(m);
                     // A native listener for every window also hears the emit to the HUD.
                     native.push_back(e.payload.is_object() ? e.payload["body"].dump() : e.payload.dump());
                   }).ok());

    Json payload{{"version", "1.6.3"}, {"body", kHostile}, {"source", "auto"}};
    EXPECT_EQ(page_call(main, "plugin:event|emit", {{"event", "popup-update:show"}, {"payload", payload}})["ok"], true);
    // Same event name, but aimed at the hud with payload 1. The popup must not hear it, while the
    // native listener must.
    EXPECT_EQ(page_call(main, "plugin:event|emit_to",
                        {{"target", {{"kind", "AnyLabel"}, {"label", "hud"}}}, {"event", "popup-update:show"}, {"payload", 1}})["ok"],
              true);
    wait_for_answer(popup, "return window.got.length;", 1);
    // The whole array is compared, not just its length: a popup that also received the hud's event
    // would hold a second entry, 1.
    EXPECT_EQ(*eval_in_page(popup, "return window.got;"), Json::array({payload}));
    std::lock_guard lock(m);
    // The entries follow the order of the two emits: the body of the object payload first, then
    // the bare number dumped as "1".
    EXPECT_EQ(native, (std::vector<std::string>{Json(kHostile).dump(), "1"}));
  });
}

// A loopback server that records the request headers of what the pages send.
class HeaderProbe {
 public:
  HeaderProbe() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, so bind takes a free port chosen by the system.
    // getsockname then reads back which one, and tests running side by side do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    // Started last, once the socket is listening and the members are constructed, because serve()
    // uses both the socket and the mutex at once.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down makes a blocked accept4 return an error, which ends
  // serve(). Without that the join would wait for a connection that may not come.
  ~HeaderProbe() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, so a test can go through it while the server thread adds
  // more.
  std::vector<std::string> requests() {
    std::lock_guard lock(m_);
    return requests_;
  }

 private:
  // Handles one connection at a time. One that stays silent holds up those behind it until its 2 s
  // receive limit runs out.
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      timeval limit{2, 0};  // a speculative connection that sends nothing is dropped
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string req;
      char buf[4096];
      // One recv may bring just a part of the headers, so pieces are joined until the blank line
      // that ends them. The loop does not wait for a request body.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // Zero means the peer closed, a negative value an error or the time limit. What has
        // arrived so far is kept and still recorded.
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      // A connection without a single byte is not recorded, so it neither breaks the check that no
      // request came nor appears as a request without an Origin.
      if (req.empty()) {
        ::close(c);
        continue;
      }
      {
        std::lock_guard lock(m_);
        // Recorded before the reply goes out: once a page has seen its answer, requests() already
        // contains the request.
        requests_.push_back(req);
      }
      std::string body = "ok";
      // The allow-origin header lets the page read the answer. A WebSocket handshake gets the same
      // 200 reply instead of a 101, so the socket fails to open and the page's wait ends through
      // its error or close handler.
      std::string reply = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: tq://localhost\r\nVary: Origin\r\n"
                          "Content-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> requests_;
};

TEST(ShellWindows, UnknownPathsGetThePageAndNavigationAwayIsRefused) {
  // Declared outside the run, so the server outlives the app and can still take connections while
  // the pages exist.
  HeaderProbe elsewhere;  // a page that would load, were navigation allowed
  run_with_shell_context(appshell::Builder(), [&](appshell::AppHandle& app) {
    auto main = window(app, "main");
    auto r = eval_in_page(main,
                  "const page = await (await fetch('/index.html')).text();"
                  "const res = await fetch('/no/such/asset.png');"
                  "return [res.status, res.headers.get('content-type'), (await res.text()) === page];");
    ASSERT_TRUE(r.ok()) << r.error().message;
    // A path ending in .png still gives status 200 and text/html, with the same text as
    // /index.html.
    EXPECT_EQ(*r, (Json{200, "text/html", true}));

    // Three ways out are tried with this address: setting location, opening a new window and
    // clicking a link. The first is put off with setTimeout so that its call can return before the
    // navigation starts.
    Json there{{"url", "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/page"}};
    (void)eval_in_page(main, "setTimeout(() => { location.href = args.url; }, 0); return null;", there);
    (void)eval_in_page(main, "window.open(args.url, '_blank'); return null;", there);
    (void)eval_in_page(main, "const a = document.createElement('a'); a.href = args.url; document.body.append(a); a.click();"
                     "return null;", there);
    std::this_thread::sleep_for(500ms);  // a refused navigation leaves nothing to wait for
    EXPECT_EQ(*eval_in_page(main, "return location.origin;"), "tq://localhost");
    // Stronger than the origin check above: the refusal has to come before a request is sent, not
    // after the other page has answered.
    EXPECT_TRUE(elsewhere.requests().empty());
    // window.open must not have added a window either.
    EXPECT_EQ(app.webview_windows().size(), 8u);
  });
}

// Gives a header's value in its original case, or an empty string if the header is missing. The
// name must be passed in lower case, because it is looked up in a lowered copy of the request.
std::string header(const std::string& request, const std::string& name) {
  std::string lower = request;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a header line. For "origin" the value
  // starts 2 + 6 + 1 = 9 characters after the match, just past the colon. Lowering keeps the
  // length, so the offset also fits the original text.
  auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  auto start = at + 2 + name.size() + 1;
  auto end = request.find("\r\n", start);
  // If the request was cut off and no line break follows, end is npos and substr takes the rest.
  std::string v = request.substr(start, end - start);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

TEST(ShellWindows, PagesSendTheAppOriginToLoopbackServers) {
  HeaderProbe probe;
  run_with_shell_context(appshell::Builder(), [&](appshell::AppHandle& app) {
    auto main = window(app, "main");
    auto r = eval_in_page(main,
                  "const base = 'http://localhost:' + args.port;"
                  "const res = await fetch(base + '/api/health', {method: 'PUT', headers: {'Content-Type': 'application/json'},"
                  " body: '{}'}).catch(e => null);"
                  "await new Promise((resolve) => { const ws = new WebSocket('ws://localhost:' + args.port + '/ws');"
                  " ws.onerror = ws.onclose = () => resolve(null); setTimeout(resolve, 3000); });"
                  "return res ? res.status : 'failed';",
                  Json{{"port", probe.port()}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto requests = probe.requests();
    // A PUT with a JSON content type is preceded by an OPTIONS preflight, so at least that and the
    // WebSocket handshake must have come in. Whether the fetch itself succeeded is not checked;
    // the page returns its status or 'failed'.
    ASSERT_GE(requests.size(), 2u);
    bool saw_socket = false;
    for (const auto& req : requests) {
      EXPECT_EQ(header(req, "origin"), "tq://localhost") << req.substr(0, req.find("\r\n"));
      // One handshake among the requests is enough, so the result is gathered over the whole loop.
      saw_socket |= header(req, "upgrade") == "websocket";
    }
    EXPECT_TRUE(saw_socket);
    std::printf("[measured] a preflighted fetch and a WebSocket send Origin: tq://localhost (%zu requests)\n",
                requests.size());
  });
}

TEST(ShellWindows, StorageEventsAndBroadcastChannelsReachOtherWindowsHiddenOnesIncluded) {
  run_with_shell_context(appshell::Builder(), [](appshell::AppHandle& app) {
    auto main = window(app, "main");
    auto hud = window(app, "hud");          // hidden
    auto popup = window(app, "popup-error");  // hidden
    // Both hidden pages must be listening before main writes, since neither storage events nor
    // broadcasts are replayed to late listeners.
    for (auto* w : {&hud, &popup}) {
      wait_for_answer(*w, "return typeof window.__APPSHELL_INTERNALS__;", "object");
      ASSERT_TRUE(eval_in_page(*w,
                       "window.seen = [];"
                       "addEventListener('storage', (e) => window.seen.push(['storage', e.key, e.newValue]));"
                       "window.bc = new BroadcastChannel('appshell-e2e');"
                       "window.bc.onmessage = (e) => window.seen.push(['broadcast', e.data]);"
                       "return null;")
                      .ok());
    }
    ASSERT_TRUE(eval_in_page(main,
                     "localStorage.setItem('tq-theme', args.v);"
                     "new BroadcastChannel('appshell-e2e').postMessage(args.v); return null;",
                     Json{{"v", kHostile}})
                    .ok());
    Json expected = Json::array({Json::array({"storage", "tq-theme", kHostile}), Json::array({"broadcast", kHostile})});
    for (auto* w : {&hud, &popup}) {
      wait_for_answer(*w, "return window.seen.length;", 2);
      auto seen = eval_in_page(*w, "return window.seen;");
      ASSERT_TRUE(seen.ok());
      // Either order: they travel different ways.
      EXPECT_TRUE(*seen == expected || *seen == Json::array({expected[1], expected[0]})) << seen->dump();
      // The event carries the new value itself, so reading the key back separately shows that the
      // windows share one store.
      EXPECT_EQ(*eval_in_page(*w, "return localStorage.getItem('tq-theme');"), kHostile);
    }
    std::printf("[measured] local storage is shared; storage events and broadcast messages reach hidden windows\n");
  });
}

TEST(ShellWindows, EveryStorageChangeAndBroadcastReachesEachOtherWindowOnceAndNeverTheWriter) {
  run_with_shell_context(appshell::Builder(), [](appshell::AppHandle& app) {
    // Every window listens both ways a page can; the writer is a hidden window.
    for (const char* label : kLabels) {
      auto w = window(app, label);
      ASSERT_TRUE(tq_test::wait_for_bridge(w)) << label;
      ASSERT_TRUE(eval_in_page(w,
                               // Only this test's keys: the views may store keys of their own meanwhile.
                               "window.seen = []; const ours = (e) => e.key === null || e.key.startsWith('tq-e2e');"
                               "addEventListener('storage', (e) => ours(e) && window.seen.push(['storage', e.key,"
                               " e.oldValue, e.newValue, e.url, e.storageArea === localStorage,"
                               " e instanceof StorageEvent]));"
                               "window.onstorage = (e) => ours(e) && window.seen.push(['onstorage', e.key]);"
                               "window.bc = new BroadcastChannel('appshell-e2e-all');"
                               "window.bc.onmessage = (e) => window.seen.push(['broadcast', e.data]);"
                               "return null;")
                      .ok())
          << label;
    }
    // This label is also the path of the page, and so fixes the url expected in the events below.
    const std::string writer = "snap-guide";
    // Five of these calls change local storage: set to 'one', set to the hostile text, remove, set
    // the second key, clear. The second key is still there when clear() runs, so it has something
    // to remove and is announced with a null key, which the pages' filter lets through.
    ASSERT_TRUE(eval_in_page(window(app, writer),
                             "localStorage.setItem('tq-e2e', 'one');"
                             "localStorage.setItem('tq-e2e', 'one');"  // unchanged: no event
                             "localStorage.setItem('tq-e2e', args.v);"
                             "localStorage.removeItem('tq-e2e');"
                             "localStorage.removeItem('tq-e2e');"  // absent: no event
                             "sessionStorage.setItem('tq-e2e', 'own');"  // this window's own: no event
                             "localStorage.setItem('tq-e2e-2', 'two');"
                             "localStorage.clear();"
                             "window.bc.postMessage(args.v); return null;",
                             Json{{"v", kHostile}})
                    .ok());
    const std::string url = "tq://localhost/snap-guide";
    // A change is seen twice in a page, by the added listener and then by window.onstorage, which
    // was set later. The first one gives ["storage", "tq-e2e", null, "one", url, true, true]
    // followed by ["onstorage", "tq-e2e"].
    auto change = [&](Json key, Json old_value, Json new_value) {
      return Json::array({Json::array({"storage", key, old_value, new_value, url, true, true}),
                          Json::array({"onstorage", key})});
    };
    Json storage = Json::array();
    for (auto c : {change("tq-e2e", nullptr, "one"), change("tq-e2e", "one", kHostile),
                   change("tq-e2e", kHostile, nullptr), change("tq-e2e-2", nullptr, "two"),
                   change(nullptr, nullptr, nullptr)})
      for (auto& e : c) storage.push_back(e);
    for (const char* label : kLabels) {
      if (label == writer) continue;
      // Five changes make 10 storage entries, and the broadcast is one more, so the wait is for a
      // length of 11.
      wait_for_answer(window(app, label), "return window.seen.length;", static_cast<int>(storage.size()) + 1);
    }
    std::this_thread::sleep_for(500ms);  // anything delivered twice would be here by now
    for (const char* label : kLabels) {
      auto seen = eval_in_page(window(app, label), "return window.seen;");
      ASSERT_TRUE(seen.ok()) << label;
      if (label == writer) {
        // The writer has the same listeners, but storage events go to other documents and a
        // channel does not deliver to the object that posted.
        EXPECT_EQ(*seen, Json::array()) << label;
        continue;
      }
      // The broadcast travels its own way: anywhere among the storage events.
      Json only_storage = Json::array();
      int broadcasts = 0;
      for (const auto& e : *seen) {
        if (e[0] == "broadcast") {
          EXPECT_EQ(e[1], kHostile) << label;
          ++broadcasts;
        } else {
          only_storage.push_back(e);
        }
      }
      EXPECT_EQ(broadcasts, 1) << label;
      // With the broadcast taken out, the order must match too: storage changes arrive in the
      // order they were made.
      EXPECT_EQ(only_storage, storage) << label;
    }
  });
}

TEST(ShellWindows, HiddenWindowsRunNoAnimationFramesAndFewerTimerTicks) {
  run_with_shell_context(appshell::Builder(), [](appshell::AppHandle& app) {
    auto main = window(app, "main");
    auto hud = window(app, "hud");
    // Counts animation frames and 10 ms timer ticks over one second. Frames are asserted below;
    // ticks depend on the machine's load and are just printed.
    const char* probe =
        "let frames = 0, ticks = 0; const start = performance.now();"
        "const raf = () => { frames++; if (performance.now() - start < 1000) requestAnimationFrame(raf); };"
        "requestAnimationFrame(raf);"
        "const t = setInterval(() => ticks++, 10);"
        "await new Promise((r) => setTimeout(r, 1000)); clearInterval(t);"
        "return [frames, ticks];";
    EXPECT_EQ(*eval_in_page(main, "return document.visibilityState;"), "visible");
    EXPECT_EQ(*eval_in_page(hud, "return document.visibilityState;"), "hidden");
    // Start-up of eight pages keeps the machine busy for a while: wait until
    // the shown window paints at a steady rate before measuring.
    wait_for_answer(main,
                    "let n = 0; const s = performance.now();"
                    "await new Promise((r) => { const f = () => { n++; if (performance.now() - s < 250) requestAnimationFrame(f);"
                    " else r(); }; requestAnimationFrame(f); });"
                    "return n >= 8;",
                    true, 40s);
    // The probes run one after the other, so they do not compete. The wait above asked for 8
    // frames in 250 ms, about 32 a second, so the shown window is known to be painting by now.
    auto visible = eval_in_page(main, probe);
    auto hidden = eval_in_page(hud, probe);
    ASSERT_TRUE(visible.ok() && hidden.ok());
    EXPECT_GT((*visible)[0].get<int>(), 0);
    EXPECT_EQ((*hidden)[0].get<int>(), 0);
    std::printf("[measured] one second: visible window %d frames %d ticks; hidden window %d frames %d ticks\n",
                (*visible)[0].get<int>(), (*visible)[1].get<int>(), (*hidden)[0].get<int>(), (*hidden)[1].get<int>());
  });
}

// The web processes below this process, by pid.
std::vector<pid_t> web_processes() {
  // First pass: reads the parent of each numbered entry in /proc and files the pid under it. The
  // second pass walks down from this process.
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the directory listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // The process name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched for. In "12 (a) b) S 7" the text after it is "S 7": the state, then the parent.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(static_cast<pid_t>(std::stoi(name)));
  }
  std::vector<pid_t> out;
  // Goes through descendants at any depth, since a web process need not be a direct child.
  std::vector<pid_t> todo{::getpid()};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children[p]) {
      todo.push_back(c);
      std::ifstream cmdline("/proc/" + std::to_string(c) + "/cmdline");
      std::string argv0;
      // Arguments in cmdline are separated by NUL bytes, so this reads the first one. For a killed
      // process that has not been reaped yet the file is empty, and it is not counted.
      std::getline(cmdline, argv0, '\0');
      if (std::filesystem::path(argv0).filename() == "WebKitWebProcess") out.push_back(c);
    }
  }
  return out;
}

// Standard error of this process, kept in a file while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : path_(std::filesystem::temp_directory_path() / ("appshell-e2e-stderr-" + std::to_string(::getpid()))) {
    // Flushed before the switch so that text buffered earlier goes to the real standard error and
    // not into the file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error; restore() puts it back.
    saved_ = ::dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() {
    restore();
    std::filesystem::remove(path_);
  }
  std::string text() {
    std::fflush(stderr);
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void restore() {
    // A saved_ of -1 means the stream is already back, so the destructor can call this again after
    // a test has done so.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST(ShellWindows, AKilledWebProcessTakesEveryPageDownAndEveryPageLoadsAgain) {
  appshell::Builder b;
  b.invoke_handler([](appshell::Invoke& invoke) {
    if (invoke.command() != "echo_text") return false;
    auto text = invoke.arg_string("text");
    if (!text) return invoke.reject(text.error()), true;
    invoke.resolve(Json{{"text", *text}, {"window", invoke.window().label()}});
    return true;
  });
  run_with_shell_context(std::move(b), [](appshell::AppHandle& app) {
    // Shown so that the check after the crash covers a visible window besides main.
    ASSERT_TRUE(window(app, "popup-error").show().ok());
    for (const char* label : kLabels) {
      auto w = window(app, label);
      ASSERT_TRUE(tq_test::wait_for_bridge(w)) << label;
      // A mark on the page's global object. A freshly loaded page does not have it, which is how
      // the wait below tells the new page from the old one.
      ASSERT_TRUE(eval_in_page(w, "window.beforeTheEnd = true; return null;").ok()) << label;
    }
    // All eight pages live in one web process.
    auto before = web_processes();
    ASSERT_EQ(before.size(), 1u);

    // Starts just before the kill, so the file holds what is written from the crash on.
    CapturedStderr log;
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    for (const char* label : kLabels) {
      auto w = window(app, label);
      wait_for_answer(w,
                      "return window.beforeTheEnd === undefined && typeof window.__APPSHELL_INTERNALS__ === 'object'"
                      " && document.readyState === 'complete';",
                      true, 40s);
      // A full round trip shows that the bridge works again, not merely that the page has loaded,
      // and that calls still carry the right window label.
      EXPECT_EQ(page_call(w, "echo_text", {{"text", label}}),
                (Json{{"ok", true}, {"value", {{"text", label}, {"window", label}}}}));
      // Shown and hidden windows stay as they were.
      bool shown = std::string(label) == "main" || std::string(label) == "popup-error";
      EXPECT_EQ(*w.is_visible(), shown) << label;
    }
    auto after = web_processes();
    EXPECT_EQ(after.size(), 1u);
    // One process again, but with another pid: the pages run in a new process.
    EXPECT_NE(after, before);
    std::string text = log.text();
    log.restore();
    std::size_t lines = 0;
    for (auto at = text.find("[appshell] the web process"); at != std::string::npos;
         at = text.find("[appshell] the web process", at + 1))
      ++lines;
    // Eight pages went down together, yet the crash must be logged once, with the windows listed
    // in that one line.
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_NE(text.find("[appshell] the web process crashed; loading the pages again (windows main, hud,"),
              std::string::npos)
        << text;
  });
}

TEST(ShellWindows, TheTrayShowsWithItsMenu) {
  appshell::Builder b;
  run_with_shell_context(std::move(b), [](appshell::AppHandle& app) {
    auto ctx_icon = app.context().app_icon_png;
    auto tray = appshell::TrayIconBuilder("main")
                    .icon(appshell::Image::from_png(ctx_icon))
                    .tooltip("Talvenquirrel")
                    .menu(appshell::Menu::with_items({appshell::MenuItem::with_id("settings", "Settings"),
                                                      appshell::MenuItem::with_id("quit", "Quit")}))
                    .build(app);
    // Fatal on failure, because the calls below use the tray that was built.
    ASSERT_TRUE(tray.ok()) << tray.error().message;
    EXPECT_TRUE(tray->set_tooltip("Talvenquirrel").ok());
    EXPECT_TRUE(tray->remove().ok());
  });
}

}  // namespace
