// Page → native calls: the message, the checks (origin, window, capability),
// routing to the layer's own commands, the plugins and the application's
// handler, and the layer's own commands (events, windows, web views, app).
#include <cstdio>
#include <exception>

#include "app_inner.hpp"

namespace appshell {

namespace detail {

namespace {

// Splits plugin commands, written "plugin:name|command", from the application's own command names.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr const char* kLayerVersion = "1.0.0";

std::string not_found(const std::string& cmd) { return "Command " + cmd + " not found"; }

// Null means any target and a bare string is a window label. In the object form, a kind other than
// "Any" needs a label and becomes a window target, so {"kind":"Window","label":"main"} equals
// "main".
Result<EventTarget> parse_target(const Json& j) {
  if (j.is_null()) return EventTarget::any();
  if (j.is_string()) return EventTarget::window(j.get<std::string>());
  if (!j.is_object()) return Error("expected an event target");
  auto kind = j.find("kind");
  if (kind == j.end() || !kind->is_string()) return Error("expected an event target");
  if (*kind == "Any") return EventTarget::any();
  auto label = j.find("label");
  if (label == j.end() || !label->is_string()) return Error("an event target needs a label");
  return EventTarget::window(label->get<std::string>());
}

// An event sent without a payload carries null.
Json payload_of(const Invoke& invoke) {
  auto it = invoke.args().find("payload");
  return it == invoke.args().end() ? Json(nullptr) : *it;
}

// Resolves or rejects with a Status.
void answer(Invoke& invoke, const Status& st) {
  // Success has no value of its own, so the page receives null.
  if (st) invoke.resolve(nullptr);
  else invoke.reject(st.error());
}

Json monitor_or_null(const std::optional<Monitor>& m) { return m ? to_json(*m) : Json(nullptr); }

}  // namespace

void AppInner::on_ipc_message(const std::string& label, const std::string& page_url, const std::string& message,
                              std::function<void(std::string)> reply) {
  // Made before any check, so that each refusal below can reach the page.
  auto responder = make_responder(weak_from_this(), std::move(reply));
  // Captures responder by reference, so it may be used only until responder is moved into the
  // Invoke below.
  auto refuse = [&](const std::string& text) { responder->answer(error_envelope(text)); };

  // The false argument turns off parse exceptions; malformed text comes back as a discarded value
  // and is refused with the other bad shapes.
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return refuse("invalid IPC message");
  std::string cmd = parsed["cmd"].get<std::string>();
  Json args = parsed.contains("args") ? parsed["args"] : Json::object();
  // Absent and null arguments both mean an empty object; any other non-object is refused.
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return refuse("invalid IPC message");

  // The caller is the web view that delivered the message; its page must be
  // one of the app's own.
  if (!is_app_url(page_url)) {
    // A URL that yields no origin is shown as "null" in the message.
    auto origin = url_origin(page_url);
    return refuse("IPC refused: origin " + (origin.empty() ? std::string("null") : origin) + " is not the app origin");
  }
  if (!find_window(label)) return refuse("window \"" + label + "\" not found");
  if (!context.capability.covers_window(label)) {
    std::string display = cmd;
    // Shows plugin commands in dotted form, so "plugin:window|show" reads "window.show", matching
    // the refusal text in dispatch_invoke.
    if (cmd.rfind(kPluginPrefix, 0) == 0) {
      display = cmd.substr(kPluginPrefix.size());
      if (auto bar = display.find('|'); bar != std::string::npos) display[bar] = '.';
    }
    return refuse(display + " not allowed on window " + label);
  }
  // The Invoke takes over the responder. If dispatch neither answers the call nor moves it
  // elsewhere, its destructor sends "no response" when this function ends.
  Invoke invoke(std::move(cmd), std::move(args), WebviewWindow(weak_from_this(), label), std::move(responder));
  dispatch_invoke(invoke);
}

void AppInner::dispatch_invoke(Invoke& invoke) {
  // Command and label are copied because a handler may move the Invoke away, and the name is still
  // needed for the not-found text afterwards.
  const std::string cmd = invoke.command();
  const std::string label = invoke.window().label();
  try {
    if (cmd.rfind(kPluginPrefix, 0) == 0) {
      std::string_view rest(cmd);
      rest.remove_prefix(kPluginPrefix.size());
      auto bar = rest.find('|');
      // Both sides of the bar must be non-empty: "plugin:window", "plugin:|show" and
      // "plugin:window|" are all reported as not found. The split is at the first bar, so any
      // later one stays in the command.
      if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return invoke.reject(not_found(cmd));
      std::string plugin(rest.substr(0, bar));
      std::string command(rest.substr(bar + 1));
      // The grant is checked for the calling window before anything runs, so it covers the
      // built-in commands and registered plugins alike.
      if (!context.capability.grants(label, plugin, command))
        return invoke.reject(plugin + "." + command + " not allowed on window " + label);
      // Built-in commands come first. A registered plugin sharing a built-in name is reached only
      // for commands that handle_core_command declines by returning false.
      if (handle_core_command(invoke, plugin, command)) return;
      for (auto& p : plugins) {
        if (p->name() != plugin) continue;
        if (p->handle(invoke, command)) return;
        // Only the first plugin with a matching name is asked; if it declines, the command is not
        // found.
        break;
      }
      // A handler may return false after answering or after moving the Invoke away; answered() is
      // true in both cases, so no second answer is attempted.
      if (!invoke.answered()) invoke.reject(not_found(cmd));
      return;
    }
    // Returning true means the handler has taken charge of the call, even if its answer comes
    // later.
    if (invoke_handler && invoke_handler(invoke)) return;
    if (!invoke.answered()) invoke.reject(not_found(cmd));
  } catch (const std::exception& e) {
    // An exception becomes a rejection carrying its text, unless the call was already answered
    // before the throw.
    if (!invoke.answered()) invoke.reject(std::string(e.what()));
  } catch (...) {
    // Catches thrown values not derived from std::exception, which have no text to pass on, and
    // keeps them from leaving dispatch.
    if (!invoke.answered()) invoke.reject("command failed");
  }
}

// Returns true when the command was dealt with, including when it was rejected, and false to let
// dispatch_invoke try the registered plugins. The "return invoke.reject(...), true" form answers
// the call and then yields true through the comma operator.
bool AppInner::handle_core_command(Invoke& invoke, std::string_view plugin, std::string_view command) {
  const std::string& caller = invoke.window().label();

  if (plugin == "event") {
    if (command == "listen") {
      auto event = invoke.arg_string("event");
      if (!event) return invoke.reject(event.error()), true;
      if (!is_valid_event_name(*event)) return invoke.reject("invalid event name: " + dump_json(Json(*event))), true;
      // A missing target is treated as null, which parse_target reads as any target.
      auto target_json = invoke.args().contains("target") ? invoke.args()["target"] : Json(nullptr);
      auto target = parse_target(target_json);
      // parse_target knows nothing of the command, so its plain text is wrapped here with the
      // argument and command names.
      if (!target) return invoke.reject(invoke.arg_error("target", target.error().message)), true;
      auto handler = invoke.arg_u64("handler");
      if (!handler) return invoke.reject(handler.error()), true;
      // The page receives what add_page_listener returns. The listener is registered under the
      // caller's own label, whatever the target is.
      invoke.resolve(add_page_listener(*event, *target, caller, *handler));
      return true;
    }
    if (command == "unlisten") {
      auto id = invoke.arg_u64("eventId");
      if (!id) return invoke.reject(id.error()), true;
      // The caller's label goes along with the id, so the removal is made on behalf of that
      // window.
      remove_listener(*id, &caller);
      invoke.resolve(nullptr);
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      EventTarget target = EventTarget::any();
      // emit goes to any target, while emit_to must have a "target" key. An explicit null still
      // passes and means any target.
      if (command == "emit_to") {
        auto t = invoke.arg_json("target");
        if (!t) return invoke.reject(t.error()), true;
        auto parsed = parse_target(*t);
        if (!parsed) return invoke.reject(invoke.arg_error("target", parsed.error().message)), true;
        target = *parsed;
      }
      auto event = invoke.arg_string("event");
      if (!event) return invoke.reject(event.error()), true;
      answer(invoke, emit(target, *event, payload_of(invoke)));
      return true;
    }
    // Unknown event commands return false and are not rejected here, unlike those of the groups
    // below, so a registered plugin named "event" may still take them.
    return false;
  }

  if (plugin == "app") {
    const auto& pkg = context.package;
    if (command == "name") return invoke.resolve(pkg.product_name), true;
    if (command == "version") return invoke.resolve(pkg.version), true;
    if (command == "identifier") return invoke.resolve(pkg.identifier), true;
    if (command == "appshell_version") return invoke.resolve(kLayerVersion), true;
    if (command == "bundle_type") {
      auto it = context.bundle.find("type");
      // A bundle section without a type is reported as null and not as an error.
      return invoke.resolve(it == context.bundle.end() ? Json(nullptr) : *it), true;
    }
    invoke.reject("app." + std::string(command) + " is not supported on this platform");
    return true;
  }

  if (plugin == "webview") {
    if (command == "get_all_webviews") {
      Json list = Json::array();
      // Each window is listed as one web view, so both fields hold the same label.
      for (const auto& l : labels()) list.push_back({{"label", l}, {"windowLabel", l}});
      return invoke.resolve(list), true;
    }
    if (command == "create_webview_window") {
      auto options = invoke.arg_json("options");
      if (!options) return invoke.reject(options.error()), true;
      // A label the manifest declares brings its declared settings; what
      // the page gives overrides them.
      WindowConfig declared;
      // Options that are not an object, or have no string label, skip the lookup and leave
      // declared at its defaults; judging them is left to parse_window_config.
      if (options->is_object()) {
        auto label = options->find("label");
        if (label != options->end() && label->is_string()) {
          const auto& name = label->get_ref<const std::string&>();
          // The loop does not stop at a match, so with repeated labels the last declared window is
          // used.
          for (const auto& w : context.windows)
            if (w.label == name) declared = w;
        }
      }
      auto config = parse_window_config(*options, true, std::move(declared));
      if (!config) return invoke.reject(config.error()), true;
      auto created = create_window(std::move(*config));
      if (!created) return invoke.reject(created.error()), true;
      return invoke.resolve(nullptr), true;
    }
    // Accepted as a no-op, so the page's call succeeds with null and nothing is toggled.
    if (command == "internal_toggle_devtools") return invoke.resolve(nullptr), true;
    if (command == "webview_position" || command == "webview_size") {
      // These two commands take no label and report on the calling window, using the position and
      // size of its inner area.
      auto* entry = find_window(caller);
      if (!entry) return invoke.reject("window \"" + caller + "\" not found"), true;
      if (command == "webview_position") return invoke.resolve(to_json(entry->native->inner_position())), true;
      return invoke.resolve(to_json(entry->native->inner_size())), true;
    }
    invoke.reject("webview." + std::string(command) + " is not supported on this platform");
    return true;
  }

  if (plugin == "window") {
    // Handled before the label is read, since this command concerns no single window.
    if (command == "get_all_windows") return invoke.resolve(labels()), true;
    // The remaining window commands name the window they act on, which may differ from the caller.
    // An unknown label is rejected before the command name is looked at, even for the monitor and
    // cursor queries.
    auto label = invoke.arg_string("label");
    if (!label) return invoke.reject(label.error()), true;
    auto* entry = find_window(*label);
    if (!entry) return invoke.reject("window \"" + *label + "\" not found"), true;
    WindowBackend& w = *entry->native;
    // A reference and not a copy, so that what the setters below store is what later is_ queries
    // report.
    WindowConfig& config = entry->config;
    // Shared by the boolean setters: reads "value", rejects if it is absent or not a boolean, and
    // otherwise answers with the Status that apply returns. It returns nothing itself, so each use
    // adds ", true".
    auto flag = [&](auto apply) {
      auto v = invoke.arg_bool("value");
      if (!v) return invoke.reject(v.error());
      answer(invoke, apply(*v));
    };
    std::string_view c = command;
    if (c == "show") return w.show(), invoke.resolve(nullptr), true;
    if (c == "hide") return w.hide(), invoke.resolve(nullptr), true;
    // Closing goes through close_requested by label and not straight to the native window, and
    // neither w nor config is used after it.
    if (c == "close") return close_requested(*label), invoke.resolve(nullptr), true;
    if (c == "minimize") return w.minimize(), invoke.resolve(nullptr), true;
    if (c == "unminimize") return w.unminimize(), invoke.resolve(nullptr), true;
    if (c == "set_focus") return answer(invoke, w.set_focus()), true;
    if (c == "start_dragging") return answer(invoke, w.start_dragging()), true;
    // Visibility, focus and minimized state are asked of the native window at the time of the
    // call, whereas the group from is_resizable to is_closable and the two after it read the
    // stored config.
    if (c == "is_visible") return invoke.resolve(w.is_visible()), true;
    if (c == "is_focused") return invoke.resolve(w.is_focused()), true;
    if (c == "is_minimized") return invoke.resolve(w.is_minimized()), true;
    if (c == "is_resizable") return invoke.resolve(config.resizable), true;
    if (c == "is_decorated") return invoke.resolve(config.decorations), true;
    if (c == "is_always_on_top") return invoke.resolve(config.always_on_top), true;
    if (c == "is_closable") return invoke.resolve(config.closable), true;
    if (c == "is_maximizable") return invoke.resolve(config.maximizable), true;
    if (c == "is_minimizable") return invoke.resolve(config.minimizable), true;
    // Fixed answers: this layer reports windows as never maximized or fullscreen and, below, as
    // enabled.
    if (c == "is_maximized" || c == "is_fullscreen") return invoke.resolve(false), true;
    if (c == "is_enabled") return invoke.resolve(true), true;
    if (c == "title") return invoke.resolve(config.title), true;
    // Null tells the page that no theme is reported.
    if (c == "theme") return invoke.resolve(nullptr), true;
    if (c == "set_size" || c == "set_position") {
      auto value = invoke.arg_json("value");
      if (!value) return invoke.reject(value.error()), true;
      if (c == "set_size") {
        auto size = size_from_json(*value);
        // A value of the wrong shape is reported against the "value" argument, and the native
        // window is left untouched.
        if (!size) return invoke.reject(invoke.arg_error("value", size.error().message)), true;
        return answer(invoke, w.set_size(*size)), true;
      }
      auto position = position_from_json(*value);
      if (!position) return invoke.reject(invoke.arg_error("value", position.error().message)), true;
      return answer(invoke, w.set_position(*position)), true;
    }
    if (c == "outer_position") return invoke.resolve(to_json(w.outer_position())), true;
    if (c == "inner_position") return invoke.resolve(to_json(w.inner_position())), true;
    if (c == "outer_size") return invoke.resolve(to_json(w.outer_size())), true;
    if (c == "inner_size") return invoke.resolve(to_json(w.inner_size())), true;
    if (c == "scale_factor") return invoke.resolve(w.scale_factor()), true;
    if (c == "current_monitor") return invoke.resolve(monitor_or_null(w.current_monitor())), true;
    // Monitors and the cursor belong to the backend and not to one window, so the answer does not
    // depend on which label was given.
    if (c == "primary_monitor") return invoke.resolve(monitor_or_null(backend->primary_monitor())), true;
    if (c == "available_monitors") {
      Json list = Json::array();
      for (const auto& m : backend->monitors()) list.push_back(to_json(m));
      return invoke.resolve(list), true;
    }
    if (c == "monitor_from_point") {
      auto x = invoke.arg_f64("x");
      if (!x) return invoke.reject(x.error()), true;
      auto y = invoke.arg_f64("y");
      if (!y) return invoke.reject(y.error()), true;
      for (const auto& m : backend->monitors()) {
        // The left and top edges are inside and the right and bottom edges outside, so adjacent
        // monitors never both claim a point. For a monitor at x 0 with width 1920, 1919.5 is
        // inside and 1920 belongs to its right-hand neighbour.
        if (*x >= m.position.x && *y >= m.position.y && *x < m.position.x + m.size.width &&
            *y < m.position.y + m.size.height)
          return invoke.resolve(to_json(m)), true;
      }
      // A point outside the listed monitors gives null and not an error.
      return invoke.resolve(nullptr), true;
    }
    if (c == "cursor_position") return invoke.resolve(to_json(backend->cursor_position())), true;
    // Not stored in the config, unlike the three setters that follow; the value goes only to the
    // native window.
    if (c == "set_ignore_cursor_events") return flag([&](bool v) { return w.set_ignore_cursor_events(v); }), true;
    if (c == "set_always_on_top")
      return flag([&](bool v) {
               // Stored because is_always_on_top answers from the config and does not ask the
               // native window.
               config.always_on_top = v;
               return w.set_always_on_top(v);
             }),
             true;
    if (c == "set_focusable")
      return flag([&](bool v) {
               config.focusable = v;
               return w.set_focusable(v);
             }),
             true;
    if (c == "set_resizable")
      return flag([&](bool v) {
               // Keeps is_resizable in step with the value the page last set.
               config.resizable = v;
               return w.set_resizable(v);
             }),
             true;
    invoke.reject("window." + std::string(command) + " is not supported on this platform");
    return true;
  }

  // These names are claimed by the layer: returning true here means a registered plugin with one
  // of them is never asked.
  if (plugin == "image" || plugin == "menu" || plugin == "path" || plugin == "resources" || plugin == "tray") {
    invoke.reject(std::string(plugin) + "." + std::string(command) + " is not supported on this platform");
    return true;
  }
  // Any other name belongs to a registered plugin, which dispatch_invoke looks up next.
  return false;
}

}  // namespace detail
}  // namespace appshell
