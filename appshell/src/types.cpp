/*
 * Converts positions, sizes and monitors to JSON, and reads sizes and positions back. Reading
 * checks the `type` tag first, which also proves that the value is an object, then each number;
 * the first failure is returned as the error.
 */
#include "appshell/types.hpp"

#include <cmath>

namespace appshell {

Json to_json(const PhysicalPosition& p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json to_json(const PhysicalSize& s) { return Json{{"width", s.width}, {"height", s.height}}; }

Json to_json(const Monitor& m) {
  // A monitor without a name gets an explicit null, so the key is present either way.
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"position", to_json(m.position)},
              {"size", to_json(m.size)},
              {"workArea", {{"position", to_json(m.work_area_position)}, {"size", to_json(m.work_area_size)}}},
              {"scaleFactor", m.scale_factor}};
}

namespace {

Result<double> finite_member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return Error(std::string("missing or non-numeric `") + key + "`");
  double v = it->get<double>();
  if (!std::isfinite(v)) return Error(std::string("`") + key + "` is not finite");
  return v;
}

// The tag is matched exactly, so "physical" in lower case is an error.
Result<bool> is_physical(const Json& j) {
  if (!j.is_object()) return Error("expected an object");
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return Error("missing `type`");
  if (*type == "Logical") return false;
  if (*type == "Physical") return true;
  return Error("`type` must be \"Logical\" or \"Physical\"");
}

// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, then clamps: 3e9 becomes 2147483647.
// Casting an out-of-range double would be undefined behaviour.
std::int32_t to_i32(double v) {
  v = std::round(v);
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

}  // namespace

Result<Size> size_from_json(const Json& j) {
  auto physical = is_physical(j);
  if (!physical) return physical.error();
  auto w = finite_member(j, "width");
  if (!w) return w.error();
  auto h = finite_member(j, "height");
  if (!h) return h.error();
  // Tested before rounding, so -0.4 is refused rather than becoming 0.
  if (*w < 0 || *h < 0) return Error("size must not be negative");
  if (*physical) return Size(PhysicalSize{to_i32(*w), to_i32(*h)});
  return Size(LogicalSize{*w, *h});
}

Result<Position> position_from_json(const Json& j) {
  auto physical = is_physical(j);
  if (!physical) return physical.error();
  auto x = finite_member(j, "x");
  if (!x) return x.error();
  auto y = finite_member(j, "y");
  if (!y) return y.error();
  if (*physical) return Position(PhysicalPosition{to_i32(*x), to_i32(*y)});
  return Position(LogicalPosition{*x, *y});
}

}  // namespace appshell
