// Strict semantic versions and their total order.
#include <algorithm>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {
namespace {

// Parses semantic versions strictly and puts them in a total order. parse cuts off the build
// metadata, then the pre-release, and requires exactly three numbers in what is left. compare goes
// through the numbers, the pre-release and the build metadata, and the first difference decides.
// Build metadata counts here, although Semantic Versioning leaves it out of precedence.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // "0" passes, "01" does not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v cannot wrap. 18446744073709551615 passes; with a final 6, v
    // is 1844674407370955161 against a limit of 1844674407370955160 and the number is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Empty pieces are kept, so "1..2" gives three strings and "" gives one. parse relies on this to
// refuse "1.2.3-" and "1.2.3+".
std::vector<std::string> split_dots(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    out.emplace_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers by value (leading zeros, allowed in build metadata,
// break ties by length), before alphanumeric ones, which compare as ASCII.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    auto strip = [](std::string_view s) {
      auto p = s.find_first_not_of('0');
      return p == std::string_view::npos ? std::string_view{} : s.substr(p);
    };
    auto sa = strip(a), sb = strip(b);
    // Without leading zeros the longer number is the larger, so 9 comes before 10 with no
    // conversion and no limit on length.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    // Equal values: "7" comes before "007".
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared part is equal the shorter list comes first, so alpha precedes alpha.1.
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The plus is cut first because build metadata may contain a hyphen: 1.0.0+a-b has no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = split_dots(rest.substr(plus + 1));
    for (const auto& id : v.build) {
      if (!identifier_chars(id)) return std::nullopt;
    }
    rest = rest.substr(0, plus);
  }
  // Splitting at the first hyphen leaves later ones in the identifier: 1.0.0-x-y has the
  // pre-release "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = split_dots(rest.substr(dash + 1));
    for (const auto& id : v.pre) {
      // Numeric pre-release identifiers must fit 64 bits and have no leading zero, so -01 fails.
      // Build identifiers skip this test, so +001 passes.
      if (!identifier_chars(id) || (all_digits(id) && !numeric(id))) return std::nullopt;
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return std::nullopt;
  auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release: 1.0.0-rc.1 is less than 1.0.0.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // The opposite of the pre-release rule: 1.0.0 is less than 1.0.0+1, so Updater::check offers the
  // latter to someone running the former.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifiers(a.build, b.build);
}

}  // namespace appshell::updater
