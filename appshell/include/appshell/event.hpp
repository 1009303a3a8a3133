// Events between windows and native code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appshell/types.hpp"

namespace appshell {

using EventId = std::uint64_t;

// Where an event goes, or which emits a listener hears: every window (Any) or
// the window with a label. A listener hears an emit when either side is Any
// or both name the same label, so a window's own listener also hears global
// emits.
struct EventTarget {
  std::optional<std::string> label;  // nullopt = Any

  static EventTarget any() { return {}; }
  static EventTarget window(std::string l) { return EventTarget{std::move(l)}; }
  bool is_any() const { return !label.has_value(); }
  bool matches(const EventTarget& emitted) const {
    return is_any() || emitted.is_any() || *label == *emitted.label;
  }
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// An event as a native listener receives it.
struct Event {
  std::string name;
  EventId id = 0;  // the listener's id
  Json payload;
};

using EventHandler = std::function<void(const Event&)>;

// Event names: letters, digits and "-", "/", ":", "_", ".".
bool is_valid_event_name(std::string_view name);

// Names of the events the layer emits to a window's listeners.
namespace window_events {
inline constexpr const char* kFocus = "appshell://focus";
inline constexpr const char* kBlur = "appshell://blur";
inline constexpr const char* kMoved = "appshell://move";
inline constexpr const char* kResized = "appshell://resize";
inline constexpr const char* kCloseRequested = "appshell://close-requested";
inline constexpr const char* kDestroyed = "appshell://destroyed";
inline constexpr const char* kScaleChanged = "appshell://scale-change";
inline constexpr const char* kDragEnter = "appshell://drag-enter";
inline constexpr const char* kDragOver = "appshell://drag-over";
inline constexpr const char* kDragDrop = "appshell://drag-drop";
inline constexpr const char* kDragLeave = "appshell://drag-leave";
}  // namespace window_events

}  // namespace appshell
