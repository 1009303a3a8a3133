/*
 * Keeps a window's subclass procedures and passes messages through them, the most recently added
 * first. Each send pushes a frame recording how far its message has got; a procedure calls def to
 * hand the message to the next one down, and a nested send gets its own frame.
 */
#include <algorithm>

#include "platform/hud_window.hpp"

namespace platform {

void SubclassChain::set(SubclassProc proc, std::uintptr_t subclass_id, std::uintptr_t ref_data) {
  for (auto& e : entries_) {
    // Setting the same procedure and id again replaces the data but keeps the place in the order.
    if (e.proc == proc && e.id == subclass_id) {
      e.ref = ref_data;
      return;
    }
  }
  entries_.push_back({proc, subclass_id, ref_data});
}

bool SubclassChain::remove(SubclassProc proc, std::uintptr_t subclass_id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.proc == proc && e.id == subclass_id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::intptr_t SubclassChain::send(NativeWindowOps& window, const WindowMessage& message) {
  Frame frame{entries_, entries_.size()};
  frames_.push_back(&frame);
  std::intptr_t result = call_from(window, frame, message);
  frames_.pop_back();
  return result;
}

std::intptr_t SubclassChain::def(NativeWindowOps& window, const WindowMessage& message) {
  // Outside a send there is no message to continue, so the result is 0.
  if (frames_.empty()) return 0;
  return call_from(window, *frames_.back(), message);
}

std::intptr_t SubclassChain::call_from(NativeWindowOps& window, Frame& frame, const WindowMessage& message) {
  while (frame.remaining > 0) {
    // Lowered before the call, so def resumes below this entry: with A, B, C added in that order,
    // send runs C and its def runs B.
    const Entry entry = frame.snapshot[--frame.remaining];
    // A procedure removed while the message was on its way is skipped.
    const bool installed = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.proc == entry.proc && e.id == entry.id;
    });
    if (installed) return entry.proc(window, message, entry.id, entry.ref);
  }
  return 0;
}

}  // namespace platform
