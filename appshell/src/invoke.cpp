/*
 * Turns one command call from a page into typed arguments and one answer, and sends numbered
 * channel messages back to the page. A call is built with its arguments and a responder; handlers
 * read arguments through the arg_ functions, which return an Error naming the key and command when
 * a value is missing or of the wrong type. The answer goes out through resolve or reject, and a
 * call dropped or overwritten while unanswered is answered with an error. Channels built from
 * arguments outlive the call and hold the application weakly.
 */
#include <charconv>
#include <cmath>

#include "app_inner.hpp"

namespace appshell {

// ------------------------------------------------------------------ Invoke

Invoke::Invoke(std::string command, Json args, WebviewWindow window, std::shared_ptr<Responder> responder)
    : command_(std::move(command)), args_(std::move(args)), window_(std::move(window)), responder_(std::move(responder)) {
  // Non-object arguments become an empty object, so a later lookup reports a missing key and not a
  // type problem.
  if (!args_.is_object()) args_ = Json::object();
}

// Moving empties the source's responder_, so the source's destructor sends no answer. Ownership of
// the pending answer passes to the new object, which lets a handler keep the call and reply later.
Invoke::Invoke(Invoke&& other) noexcept
    : command_(std::move(other.command_)),
      args_(std::move(other.args_)),
      window_(std::move(other.window_)),
      responder_(std::move(other.responder_)) {}

Invoke& Invoke::operator=(Invoke&& other) noexcept {
  if (this != &other) {
    // The call being overwritten gets its error answer first, because its responder is replaced a
    // few lines below and the page would otherwise be left waiting.
    if (responder_ && !responder_->answered) responder_->answer(detail::error_envelope("no response"));
    command_ = std::move(other.command_);
    args_ = std::move(other.args_);
    window_ = std::move(other.window_);
    responder_ = std::move(other.responder_);
  }
  return *this;
}

Invoke::~Invoke() {
  if (responder_ && !responder_->answered) responder_->answer(detail::error_envelope("no response"));
}

AppHandle Invoke::app() const { return window_.app(); }

void Invoke::resolve(Json value) {
  if (responder_) responder_->answer(detail::ok_envelope(value));
}

void Invoke::reject(Json error) {
  if (responder_) responder_->answer(detail::error_envelope(error));
}

// A moved-from call has no responder and counts as answered, so a caller's fallback rejection
// leaves it alone.
bool Invoke::answered() const { return !responder_ || responder_->answered; }

// ------------------------------------------------------------------ arguments

namespace {

// Scalars are quoted with their value, as in "number `1.5`", while strings, arrays and objects are
// named by kind alone, which keeps their contents out of error texts.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number `" + v.dump() + "`";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

}  // namespace

Error Invoke::arg_error(std::string_view key, std::string_view reason) const {
  return Error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

// A key that is present with a null value is returned as null; only an absent key is an error
// here. The value is copied out of args_.
Result<Json> Invoke::arg_json(std::string_view key) const {
  auto it = args_.find(std::string(key));
  if (it == args_.end())
    return arg_error(key, "command " + command_ + " missing required key " + std::string(key));
  return *it;
}

Result<double> Invoke::arg_f64(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  if (!v->is_number()) return arg_error(key, invalid_type(*v, "a number"));
  // Integers pass too, so 3 becomes 3.0; those beyond 2^53 may be rounded.
  return v->get<double>();
}

Result<bool> Invoke::arg_bool(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  if (!v->is_boolean()) return arg_error(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::uint64_t> Invoke::arg_u64(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // The JSON parser stores non-negative integers as unsigned, but a value built in code may be
  // signed, so 5 held as signed is accepted here. -1 and 2.0 fall through to the "invalid value"
  // error, and a string to "invalid type".
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  if (v->is_number())
    return arg_error(key, "invalid value: " + describe(*v) + ", expected a whole number from 0 to 2^64 - 1");
  return arg_error(key, invalid_type(*v, "a whole number from 0 to 2^64 - 1"));
}

Result<std::int64_t> Invoke::arg_i64(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  // is_number_integer is also true for unsigned values, so these are excluded here and
  // range-checked next: 2^63 - 1 passes and 2^63 is refused.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  if (v->is_number()) return arg_error(key, "invalid value: " + describe(*v) + ", expected a 64-bit integer");
  return arg_error(key, invalid_type(*v, "a 64-bit integer"));
}

Result<std::string> Invoke::arg_string(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  if (!v->is_string()) return arg_error(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Invoke::arg_optional_string(std::string_view key) const {
  auto it = args_.find(std::string(key));
  // Absent and null both mean no value, while an empty string is still a value.
  if (it == args_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return arg_error(key, invalid_type(*it, "a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<Channel> Invoke::arg_channel(std::string_view key) const {
  auto v = arg_json(key);
  if (!v) return v.error();
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // The text must be longer than the prefix, so at least one character is left to parse as the
    // id.
    if (s.size() > kChannelPrefix.size() && s.compare(0, kChannelPrefix.size(), kChannelPrefix) == 0) {
      std::uint64_t id = 0;
      const char* first = s.data() + kChannelPrefix.size();
      const char* last = s.data() + s.size();
      auto [ptr, ec] = std::from_chars(first, last, id);
      // The whole rest must be a decimal number that fits 64 bits: "__CHANNEL__:7" gives id 7,
      // while "__CHANNEL__:7x" stops before the end and is refused.
      if (ec == std::errc() && ptr == last) {
        auto inner = window_.app().inner();
        // The channel is tied to the window that made the call, since callback ids are used
        // together with that window's label.
        return Channel(inner, window_.label(), id);
      }
    }
  }
  return arg_error(key, invalid_type(*v, "a channel"));
}

std::shared_ptr<void> Invoke::state_lookup(const std::type_info& type) const {
  auto inner = window_.app().inner();
  if (!inner) return nullptr;
  return inner->states.try_get(std::type_index(type));
}

Error Invoke::state_error(std::string_view field) const {
  return Error("state not managed for field `" + std::string(field) + "` on command `" + command_ + "`");
}

// ------------------------------------------------------------------ Channel

Channel::Channel(std::weak_ptr<detail::AppInner> app, std::string label, std::uint64_t callback)
    : app_(std::move(app)), label_(std::move(label)), callback_(callback) {}

Status Channel::send(const Json& message) const {
  auto inner = app_.lock();
  if (!inner) return Error("the application has ended");
  // One sequence per page channel, whichever Channel object sends: the page
  // reorders by index and drops repeats.
  auto seq = inner->channel_sequence(label_, callback_);
  // The lock is held through delivery, so two threads sending on the same page channel hand over
  // their frames in index order.
  std::lock_guard lock(seq->mutex);
  std::uint64_t index = seq->next++;
  Json frame{{"callback", callback_}, {"payload", {{"index", index}, {"message", message}}}};
  return inner->deliver_to_page(label_, detail::dump_json(frame));
}

}  // namespace appshell
