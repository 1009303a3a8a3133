// Page → native calls on the headless backend: replies, refusals, argument
// decoding, events, channels and the layer's own commands.
#include <atomic>
#include <thread>

#include "harness.hpp"

namespace appshell {
namespace {

using test::Harness;
using test::window;

// Holds quotes, a backslash, a closing script tag and the line separator U+2028, which would break
// a JSON or script text if they were inserted without escaping.
const std::string kHostile = "he said \"no\" \\ </script><script>alert(1)</script> \xe2\x80\xa8 end";

// The handler's return value tells whether it took the call. False leaves the command unknown,
// which the layer reports with its not-found text.
Builder echo_builder() {
  Builder b;
  b.invoke_handler([](Invoke& invoke) {
    if (invoke.command() == "echo") {
      invoke.resolve(invoke.args());
      return true;
    }
    if (invoke.command() == "fail") {
      invoke.reject(kHostile);
      return true;
    }
    return false;
  });
  return b;
}

TEST(Ipc, RoundTripsAValueAndAnErrorTextUnchanged) {
  Harness h(echo_builder());
  Json args{{"text", kHostile}, {"n", 1.5}, {"nested", {{"a", {1, 2, 3}}}}};
  auto ok = h.call("main", "echo", args);
  ASSERT_TRUE(ok.ok) << ok.error;
  // Compares the whole object, so the fraction, the nested array and the awkward text all have to
  // survive both directions.
  EXPECT_EQ(ok.value, args);

  auto err = h.call("hud", "fail");
  ASSERT_FALSE(err.ok);
  EXPECT_EQ(err.error, kHostile);
}

TEST(Ipc, UnknownNamesGetTheNotFoundText) {
  Harness h(echo_builder());
  // The first three differ from "echo" by case, a missing letter and an extra letter, so matching
  // must be exact. "plugin:sample|ping" is granted by the harness but no such plugin is registered
  // here. The malformed plugin names get the same text, not a permission error.
  for (const char* name : {"Echo", "ech", "echoo", "plugin:sample|ping", "plugin:|x", "plugin:window", "plugin:event|"}) {
    auto r = h.call("main", name);
    ASSERT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error, std::string("Command ") + name + " not found") << name;
  }
}

TEST(Ipc, RefusesCallsTheCapabilityOrTheOriginDoesNotAllow) {
  Harness h(echo_builder());
  // A window created at run time under a label the capability does not list.
  ASSERT_TRUE(WebviewWindowBuilder(h.handle(), "stray", "/stray").build().ok());

  struct Case {
    const char* label;
    const char* url;  // "" = the window's own page
    const char* cmd;
    std::string error;
  } cases[] = {
      {"main", "", "plugin:updater|check", "updater.check not allowed on window main"},
      {"hud", "", "plugin:fs|remove", "fs.remove not allowed on window hud"},
      {"main", "", "plugin:window|start_dragging", "window.start_dragging not allowed on window main"},
      {"stray", "", "plugin:window|show", "window.show not allowed on window stray"},
      {"stray", "", "echo", "echo not allowed on window stray"},
      {"main", "http://127.0.0.1:5555/", "echo", "IPC refused: origin http://127.0.0.1:5555 is not the app origin"},
      {"main", "https://localhost/", "plugin:window|show", "IPC refused: origin https://localhost is not the app origin"},
      {"main", "tq://localhost@evil.example/", "echo", "IPC refused: origin null is not the app origin"},
      {"main", "tq://localhost.evil.example/", "echo", "IPC refused: origin tq://localhost.evil.example is not the app origin"},
      {"main", "about:blank", "echo", "IPC refused: origin null is not the app origin"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.label, c.cmd, {{"label", c.label}}, c.url);
    ASSERT_FALSE(r.ok) << c.cmd;
    EXPECT_EQ(r.error, c.error) << c.label << " " << c.cmd;
  }
  // Granted, but no plugin of that name is registered.
  EXPECT_EQ(h.call("main", "plugin:autostart|is_enabled").error, "Command plugin:autostart|is_enabled not found");
  // The same page on the app origin is fine.
  EXPECT_TRUE(h.call("main", "echo", {}, "tq://localhost/popup/update?x=1").ok);
}

TEST(Ipc, ArgumentDecodingNamesTheKeyAndTheCommand) {
  Builder b;
  b.invoke_handler([](Invoke& invoke) {
    // The command name picks the decoder to test, so the expected errors name the decoder too.
    const std::string kind = invoke.command();
    // Generic because the decoders return results of different value types; a failed one passes
    // its error on as the reply.
    auto reply = [&](auto result) {
      if (result.ok()) invoke.resolve(Json(*result));
      else invoke.reject(result.error());
    };
    if (kind == "f64") reply(invoke.arg_f64("x"));
    else if (kind == "bool") reply(invoke.arg_bool("show"));
    else if (kind == "u64") reply(invoke.arg_u64("id"));
    else if (kind == "string") reply(invoke.arg_string("version"));
    else if (kind == "optional") {
      // Two layers: the outer result fails on a wrong type such as 3, while the inner optional is
      // empty for both a missing key and null.
      auto v = invoke.arg_optional_string("channel");
      if (!v) invoke.reject(v.error());
      else invoke.resolve(v->has_value() ? Json(**v) : Json("absent"));
    } else if (kind == "two") {
      auto show = invoke.arg_bool("show");
      // The comma rejects the call and then returns true: a refused argument still counts as an
      // answered call, not as an unknown command.
      if (!show) return invoke.reject(show.error()), true;
      // Reached only when `show` was valid, so a call with neither argument reports `show` alone.
      auto x = invoke.arg_f64("x");
      if (!x) return invoke.reject(x.error()), true;
      invoke.resolve(nullptr);
    } else return false;
    return true;
  });
  Harness h(std::move(b));
  struct Case {
    const char* cmd;
    // Numbers are checked at the edges. 12 is accepted as a floating point value, and
    // 18446744073709551615, the largest 64-bit value, must come back exactly, which a detour
    // through a double would not allow. 1.5 is refused and not cut to 1, and "7" is not converted.
    Json args;
    Json value;        // when ok
    std::string error;  // when not
  } cases[] = {
      {"f64", {{"x", 12}}, 12.0, ""},
      {"f64", {{"x", -1.25}}, -1.25, ""},
      {"f64", {{"x", "1"}}, nullptr, "invalid args `x` for command `f64`: invalid type: a string, expected a number"},
      {"f64", Json::object(), nullptr, "invalid args `x` for command `f64`: command f64 missing required key x"},
      {"f64", {{"x", nullptr}}, nullptr, "invalid args `x` for command `f64`: invalid type: null, expected a number"},
      {"bool", {{"show", true}}, true, ""},
      {"bool", {{"show", 1}}, nullptr, "invalid args `show` for command `bool`: invalid type: number `1`, expected a boolean"},
      {"u64", {{"id", 1}}, 1, ""},
      {"u64", {{"id", 18446744073709551615ull}}, 18446744073709551615ull, ""},
      {"u64", {{"id", 1.5}}, nullptr, "invalid args `id` for command `u64`: invalid value: number `1.5`, expected a whole number from 0 to 2^64 - 1"},
      {"u64", {{"id", -1}}, nullptr, "invalid args `id` for command `u64`: invalid value: number `-1`, expected a whole number from 0 to 2^64 - 1"},
      {"u64", {{"id", "7"}}, nullptr, "invalid args `id` for command `u64`: invalid type: a string, expected a whole number from 0 to 2^64 - 1"},
      {"string", {{"version", "1.6.3"}, {"extra", {1, 2}}}, "1.6.3", ""},
      {"optional", Json::object(), "absent", ""},
      {"optional", {{"channel", nullptr}}, "absent", ""},
      {"optional", {{"channel", "beta"}}, "beta", ""},
      {"optional", {{"channel", 3}}, nullptr, "invalid args `channel` for command `optional`: invalid type: number `3`, expected a string or null"},
      {"two", Json::object(), nullptr, "invalid args `show` for command `two`: command two missing required key show"},
  };
  for (const auto& c : cases) {
    auto r = h.call("main", c.cmd, c.args);
    // An empty `error` marks a case that should succeed; `value` is compared only then.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.cmd << " " << c.args.dump() << ": " << r.error;
      EXPECT_EQ(r.value, c.value) << c.cmd << " " << c.args.dump();
    } else {
      ASSERT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
      EXPECT_EQ(r.error, c.error);
    }
  }
  // A hand-made message with a number past 2^64 (pages never send one).
  auto r = h.call("main", "u64", Json::parse(R"({"id": 18446744073709551616})"));
  EXPECT_FALSE(r.ok);
}

// State shared through the app. The value of `stops` shows which instance is held: 3 for the first
// one managed, 9 for the second.
struct Engine {
  int stops = 0;
};

TEST(Ipc, EveryCallIsAnsweredExactlyOnceFromAnyThread) {
  Builder b;
  b.invoke_handler([](Invoke& invoke) {
    const auto& cmd = invoke.command();
    if (cmd == "forget") return true;  // taken, never answered
    if (cmd == "twice") {
      // The first answer counts; the rejection after it must have no effect on the reply.
      invoke.resolve("first");
      invoke.reject("second");
      return true;
    }
    if (cmd == "task") {
      // Fetched first, because `invoke` is moved from in the next statement. The shared pointer
      // keeps the call alive after the handler has returned, so the task can answer later.
      auto app = invoke.app();
      app.runtime().spawn([call = std::make_shared<Invoke>(std::move(invoke))] {
        // Waits for the blocking job inside the spawned task, not on the main thread; the reply
        // carries 42 and a false `main_thread` to show it.
        auto value = call->app().runtime().spawn_blocking([] { return 41 + 1; }).get();
        call->resolve(Json{{"value", value}, {"main_thread", call->app().on_main_thread()}});
      });
      return true;
    }
    if (cmd == "state") {
      // Fails until an `Engine` has been managed, and the error is passed on as the reply.
      auto engine = invoke.state<Engine>();
      if (!engine) return invoke.reject(engine.error()), true;
      invoke.resolve((*engine)->stops);
      return true;
    }
    // The exception must reach the page as a rejection with the same text.
    if (cmd == "throws") throw std::runtime_error("handler failed");
    return false;
  });
  Harness h(std::move(b));
  // The handler claimed the call and dropped it unanswered; the caller still gets an error instead
  // of waiting for ever.
  EXPECT_EQ(h.call("main", "forget").error, "no response");
  auto twice = h.call("main", "twice");
  EXPECT_TRUE(twice.ok);
  EXPECT_EQ(twice.value, "first");
  auto task = h.call("main", "task");
  ASSERT_TRUE(task.ok) << task.error;
  EXPECT_EQ(task.value, (Json{{"value", 42}, {"main_thread", false}}));
  EXPECT_EQ(h.call("main", "throws").error, "handler failed");

  EXPECT_EQ(h.call("main", "state").error, "state not managed for field `state` on command `state`");
  // Managed at run time, from another thread.
  std::thread([&] { h.handle().manage(std::make_shared<Engine>(Engine{3})); }).join();
  EXPECT_EQ(h.call("main", "state").value, 3);
  // A second instance of the same type is refused and the first stays, so `stops` is still 3
  // below.
  EXPECT_FALSE(h.handle().manage(std::make_shared<Engine>(Engine{9})));
  EXPECT_EQ((*h.handle().state<Engine>())->stops, 3);
}

// What the page of `label` received for its callback, in order.
std::vector<Json> payloads(testing::HeadlessBackend& fake, const std::string& label, std::uint64_t callback) {
  // An unknown label gives an empty list, the same as a window that received nothing.
  std::vector<Json> out;
  auto state = fake.window(label);
  if (!state) return out;
  for (const auto& text : state->delivered) {
    Json j = Json::parse(text);
    // One window's record can hold messages for several callbacks, so only those with the wanted
    // number are kept.
    if (j["callback"] == callback) out.push_back(j["payload"]);
  }
  return out;
}

TEST(Ipc, EventsReachTheListenersTheyMatch) {
  Harness h(Builder{}, {window("main"), window("hud", "/hud"), window("popup-update", "/popup/update")});
  // Registers through the page command, as a page would. `callback` is the number under which
  // deliveries are later found; the returned id is the one that unlisten expects.
  auto listen = [&](const std::string& label, Json target, std::uint64_t callback) {
    auto r = h.call(label, "plugin:event|listen", {{"event", "ping"}, {"target", target}, {"handler", callback}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.value.get<std::uint64_t>();
  };
  Json any{{"kind", "Any"}};
  listen("main", any, 1);                                                   // main: global listener
  listen("popup-update", {{"kind", "AnyLabel"}, {"label", "popup-update"}}, 2);  // popup: its own window
  std::vector<std::string> native;
  // Stores the payload as JSON text, so a string is expected with its quotes and escapes.
  ASSERT_TRUE(h.handle().listen("ping", [&](const Event& e) { native.push_back(e.payload.dump()); }).ok());

  auto emit = [&](const std::string& from, const char* cmd, Json args) {
    auto r = h.call(from, cmd, args);
    EXPECT_TRUE(r.ok) << r.error;
  };
  // Payload 1 goes to everyone. Payload 2 names the popup and 3 names the hud, so the popup gets 2
  // but not 3, while the global listener in main and the native one see both. Payload 4 belongs to
  // another event and reaches none of them.
  emit("hud", "plugin:event|emit", {{"event", "ping"}, {"payload", 1}});
  emit("hud", "plugin:event|emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "popup-update"}}}, {"event", "ping"}, {"payload", 2}});
  emit("hud", "plugin:event|emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "hud"}}}, {"event", "ping"}, {"payload", 3}});
  emit("main", "plugin:event|emit", {{"event", "pong"}, {"payload", 4}});
  ASSERT_TRUE(h.handle().emit("ping", kHostile).ok());
  h.fake->on_ui([] {});  // let queued deliveries run

  auto payload_values = [&](const std::string& label, std::uint64_t cb) {
    std::vector<Json> out;
    // Unwraps two layers: the delivered payload is the event object, and its own `payload` is the
    // value that was emitted.
    for (auto& p : payloads(*h.fake, label, cb)) out.push_back(p["payload"]);
    return out;
  };
  EXPECT_EQ(payload_values("main", 1), (std::vector<Json>{1, 2, 3, kHostile}));
  EXPECT_EQ(payload_values("popup-update", 2), (std::vector<Json>{1, 2, kHostile}));
  EXPECT_EQ(native, (std::vector<std::string>{"1", "2", "3", Json(kHostile).dump()}));
  auto first = payloads(*h.fake, "main", 1).front();
  EXPECT_EQ(first["event"], "ping");

  // Invalid names are refused; a reload forgets the page's listeners.
  EXPECT_EQ(h.call("main", "plugin:event|emit", {{"event", "bad name"}}).error, "invalid event name: \"bad name\"");
  h.fake->reload("main");
  emit("hud", "plugin:event|emit", {{"event", "ping"}, {"payload", 5}});
  h.fake->on_ui([] {});
  // The four earlier deliveries remain in the record, so an unchanged count means that 5 did not
  // reach the reloaded page. The popup's listener did get it, which shows the event was sent.
  EXPECT_EQ(payload_values("main", 1).size(), 4u);
  EXPECT_EQ(payload_values("popup-update", 2).back(), 5);
}

TEST(Ipc, AListenerIsRemovedOnlyByItsOwnPage) {
  Harness h(Builder{});
  auto id = h.call("main", "plugin:event|listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 9}}).value;
  // Answers with success although the listener belongs to main, so only the delivery count below
  // shows that nothing was removed.
  EXPECT_TRUE(h.call("hud", "plugin:event|unlisten", {{"event", "e"}, {"eventId", id}}).ok);
  h.call("hud", "plugin:event|emit", {{"event", "e"}});
  h.fake->on_ui([] {});
  EXPECT_EQ(payloads(*h.fake, "main", 9).size(), 1u);
  EXPECT_TRUE(h.call("main", "plugin:event|unlisten", {{"event", "e"}, {"eventId", id}}).ok);
  h.call("hud", "plugin:event|emit", {{"event", "e"}});
  h.fake->on_ui([] {});
  // Still one: the second event came after main had removed its own listener.
  EXPECT_EQ(payloads(*h.fake, "main", 9).size(), 1u);
}

TEST(Ipc, ChannelMessagesKeepTheirOrderAcrossThreads) {
  Builder b;
  b.invoke_handler([](Invoke& invoke) {
    if (invoke.command() != "download") return false;
    // Decodes a text such as "__CHANNEL__:77" into a channel whose messages go to callback 77.
    auto channel = invoke.arg_channel("onEvent");
    if (!channel) return invoke.reject(channel.error()), true;
    auto app = invoke.app();
    app.runtime().spawn([call = std::make_shared<Invoke>(std::move(invoke)), ch = *channel] {
      // Two senders at once; each message gets the next index as it is sent.
      std::thread other([ch] {
        // Sends through a copy of the channel made for each message. The indexes must still run
        // without gaps over both senders, so copies have to share one counter.
        for (int i = 0; i < 300; ++i) (void)Channel(ch).send(Json{{"from", "b"}, {"i", i}});
      });
      for (int i = 0; i < 300; ++i) (void)ch.send(Json{{"from", "a"}, {"i", i}});
      // All 600 messages are sent before the call is answered, so the test cannot read the record
      // halfway. A thread that is still joinable must not be destroyed either.
      other.join();
      call->resolve(nullptr);
    });
    return true;
  });
  Harness h(std::move(b));
  EXPECT_EQ(h.call("main", "download", {{"onEvent", "nope"}}).error,
            "invalid args `onEvent` for command `download`: invalid type: a string, expected a channel");
  ASSERT_TRUE(h.call("main", "download", {{"onEvent", "__CHANNEL__:77"}}).ok);
  h.fake->on_ui([] {});
  auto frames = payloads(*h.fake, "main", 77);
  ASSERT_EQ(frames.size(), 600u);
  // Starts at -1 so that the first message expected from each sender is 0.
  int last_a = -1, last_b = -1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The index must equal the position over both senders together. How the two interleave is left
    // open; only the order within each sender is checked, through its own last value.
    EXPECT_EQ(frames[i]["index"], i);
    int v = frames[i]["message"]["i"];
    int& last = frames[i]["message"]["from"] == "a" ? last_a : last_b;
    EXPECT_EQ(v, last + 1);
    last = v;
  }
}

TEST(Ipc, WindowAndWebviewCommandsActOnTheNamedWindow) {
  Harness h(Builder{});
  // Windows are listed in the order in which they were created.
  EXPECT_EQ(h.call("main", "plugin:window|get_all_windows").value, (Json{"main", "hud"}));
  EXPECT_EQ(h.call("main", "plugin:window|is_visible", {{"label", "hud"}}).value, false);
  // The `label` argument names the window to act on, which need not be the caller's own.
  ASSERT_TRUE(h.call("main", "plugin:window|show", {{"label", "hud"}}).ok);
  EXPECT_EQ(h.call("hud", "plugin:window|is_visible", {{"label", "hud"}}).value, true);
  ASSERT_TRUE(h.call("hud", "plugin:window|set_size", {{"label", "hud"}, {"value", {{"type", "Logical"}, {"width", 84}, {"height", 40}}}}).ok);
  EXPECT_EQ(h.call("hud", "plugin:window|outer_size", {{"label", "hud"}}).value, (Json{{"width", 84}, {"height", 40}}));
  EXPECT_EQ(h.call("hud", "plugin:window|set_size", {{"label", "hud"}, {"value", {{"type", "Huge"}}}}).error,
            "invalid args `value` for command `plugin:window|set_size`: `type` must be \"Logical\" or \"Physical\"");
  EXPECT_EQ(h.call("main", "plugin:window|show", {{"label", "nope"}}).error, "window \"nope\" not found");

  // Page options use camelCase, as in `alwaysOnTop`, unlike the manifest, which refuses that
  // spelling.
  Json options{{"label", "recording-control"}, {"url", "/recording-control"}, {"width", 84}, {"height", 40},
               {"visible", false}, {"focusable", false}, {"alwaysOnTop", true}, {"skipTaskbar", true}};
  ASSERT_TRUE(h.call("main", "plugin:webview|create_webview_window", {{"options", options}}).ok);
  auto created = h.fake->window("recording-control");
  ASSERT_TRUE(created.has_value());
  // The path given in the options is joined to the app origin.
  EXPECT_EQ(created->url, "tq://localhost/recording-control");
  EXPECT_FALSE(created->visible);
  EXPECT_FALSE(created->config.focusable);
  EXPECT_TRUE(created->config.always_on_top);
  // The same options a second time: the label is taken, so the call must fail.
  EXPECT_EQ(h.call("main", "plugin:webview|create_webview_window", {{"options", options}}).error,
            "a window with label \"recording-control\" already exists");
  // A free label first, so that the error is about the URL and not about the label again.
  options["label"] = "elsewhere";
  options["url"] = "https://evil.example/";
  EXPECT_EQ(h.call("main", "plugin:webview|create_webview_window", {{"options", options}}).error,
            "window `elsewhere`: url must be a path on the app origin");
  EXPECT_EQ(h.call("main", "plugin:app|version").value, "1.0.0");

  // Each page's bridge carries its own window's label, as a JSON string.
  auto script = h.fake->window("recording-control")->bootstrap_script;
  EXPECT_NE(script.find("label: \"recording-control\","), std::string::npos);
  // The placeholder must be gone entirely, replaced by the quoted label.
  EXPECT_EQ(script.find("__APPSHELL_LABEL__"), std::string::npos);
}

// Writes its calls to a log owned by the test, held by reference. The log must therefore outlive
// the plugin, which is why the test declares it before the harness.
class SamplePlugin : public Plugin {
 public:
  explicit SamplePlugin(std::vector<std::string>& log) : log_(log) {}
  std::string name() const override { return "sample"; }
  Status init(AppHandle& app, const Json&) override {
    // Records how many windows exist at this moment, which makes the order of start-up visible.
    log_.push_back("init windows=" + std::to_string(app.webview_windows().size()));
    return {};
  }
  bool handle(Invoke& invoke, std::string_view command) override {
    // False means the plugin does not know the command, the same convention as for the app's own
    // handler.
    if (command != "ping") return false;
    invoke.resolve("pong from " + invoke.window().label());
    return true;
  }
  void on_webview_ready(WebviewWindow& w) override { log_.push_back("ready " + w.label()); }

 private:
  std::vector<std::string>& log_;
};

TEST(Ipc, PluginsInitBeforeWindowsAndAnswerTheirCommands) {
  std::vector<std::string> log;
  Builder b;
  b.plugin(std::make_unique<SamplePlugin>(log));
  Harness h(std::move(b));
  EXPECT_EQ(log.front(), "init windows=0");
  EXPECT_EQ(h.call("hud", "plugin:sample|ping").value, "pong from hud");
  // "pong" is not among the grants, so the refusal is about permission; the plugin's own false
  // return would not produce this text.
  EXPECT_EQ(h.call("hud", "plugin:sample|pong").error, "sample.pong not allowed on window hud");
  h.fake->reload("hud");
  // A reload must end with the ready callback for the window that was reloaded.
  EXPECT_EQ(log.back(), "ready hud");
}

}  // namespace
}  // namespace appshell
