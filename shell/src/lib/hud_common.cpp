/*
 * Turns numbers and system errors into the forms the HUD commands pass on: saturated 32-bit
 * pixels, and text built in fixed stack buffers.
 */
#include "hud_common.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace shell {

std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  // The limits are tested before the cast, because converting an out-of-range double to an integer
  // is undefined behaviour. Infinities end here too, and 3e9 gives 2147483647.
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

std::int32_t to_physical(double logical, double scale) { return round_to_i32(logical * scale); }

std::string system_error_text(const platform::Error& error) {
  std::string message = error.message;
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n')) {
    message.pop_back();
  }
  char code[16];
  // The unsigned cast keeps a negative code at eight digits: -1 prints as 0xFFFFFFFF.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(error.code)));
  if (message.empty()) return code;
  return message + " (" + code + ")";
}

std::string hex_upper(std::uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace shell
