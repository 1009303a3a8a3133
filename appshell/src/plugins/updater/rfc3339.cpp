// RFC 3339 date-times, read at fixed positions.
#include <charconv>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {
namespace {

// Turns RFC 3339 text into a UTC second plus nanoseconds, and brings system clock times into the
// same form. digits reads a number of fixed width and checks its bounds; parse_rfc3339 reads date
// and time, an optional fraction and a required offset, which must end the text. Date and clock
// ranges are checked once the syntax holds.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

Instant Instant::from(std::chrono::system_clock::time_point tp) {
  namespace c = std::chrono;
  // floor rounds towards the past, so the fraction is not negative before 1970 either: -0.25 s
  // becomes second -1 plus 750,000,000 ns.
  auto secs = c::floor<c::seconds>(tp);
  auto frac = c::duration_cast<c::nanoseconds>(tp - secs);
  return Instant{c::sys_seconds(secs.time_since_epoch()), static_cast<std::uint32_t>(frac.count())};
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  int year, month, day, hour, minute, second;
  // The size test must precede the indexing; 20 is the shortest form, 19 characters and a Z, so
  // s[19] below exists too.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // ".25" adds 200,000,000 and 50,000,000. After nine digits the scale is 0, so further digits
    // are accepted but add nothing.
    std::uint32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // The fraction given in the text is dropped, so 23:59:60.5 also becomes 23:59:59.999999999.
  if (second == 60) {  // a leap second: the last instant of its minute
    second = 59;
    nanos = 999'999'999;
  }
  // Local time minus offset gives UTC: 12:00+02:00 has offset 120 and becomes 10:00.
  sys_seconds t = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes);
  return Instant{t, nanos};
}

}  // namespace appshell::updater
