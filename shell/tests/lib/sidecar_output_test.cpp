/*
 * Checks how the engine's raw output becomes log lines: first the repair of ill-formed UTF-8 on
 * its own, then the pump that turns events into prefixed lines. The pump is driven by two
 * callbacks, one that hands over the next event or nullopt and one that receives each finished
 * line, so a scripted queue and a vector stand in for the process and the log. No child process or
 * thread is involved.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "sidecar.hpp"
#include "utf8_lossy.hpp"

namespace {

using shell::SidecarEvent;
using Kind = SidecarEvent::Kind;

TEST(Utf8Lossy, ReplacesEachIllFormedSubpartAndKeepsTheRest) {
  // U+FFFD in UTF-8. A cut-off but so far valid prefix such as E2 82 yields one of these, while ED
  // A0 80 yields three, because A0 may not follow ED and each byte is then ill-formed by itself.
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* what;
    std::string in, out;
  } rows[] = {
      {"ascii", "plain text", "plain text"},
      {"valid multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xBF", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xBF"},
      {"lone byte 0xFF", "a\xFF" "b", "a" + r + "b"},
      {"lone continuation", "\x80x", r + "x"},
      {"truncated at the end", "ok\xE2\x82", "ok" + r},
      {"truncated before ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\x80", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& row : rows) EXPECT_EQ(shell::utf8_lossy(row.in), row.out) << row.what;
}

TEST(PumpSidecarEvents, CopiesOutputWithPrefixesUntilTermination) {
  std::deque<SidecarEvent> events = {
      {Kind::Stdout, "listening\n", {}, {}},
      {Kind::Stderr, "a\xFF" "b", {}, {}},
      {Kind::Error, "pipe read failed", {}, {}},
      {Kind::Stdout, "crlf\r\n", {}, {}},
      {Kind::Stdout, "", {}, {}},
      {Kind::Terminated, "", 3, {}},
      {Kind::Stdout, "after the end", {}, {}},
  };
  std::size_t taken = 0;
  std::vector<std::string> lines;
  shell::pump_sidecar_events(
      [&]() -> std::optional<SidecarEvent> {
        if (events.empty()) return std::nullopt;
        ++taken;
        // Copied before pop_front(), which destroys the element that front() refers to.
        auto e = events.front();
        events.pop_front();
        return e;
      },
      [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[sidecar stdout] listening",
                       "[sidecar stderr] a\xEF\xBF\xBD" "b",
                       "[sidecar stdout] crlf",
                       "[sidecar stdout] ",
                       "[sidecar] terminated with code=3 signal=none",
                   }));
  // Five events plus the termination make six, so the seventh stays in the queue. The Error event
  // is among those taken but adds no line, which is why only five lines are expected.
  EXPECT_EQ(taken, 6U) << "the task ends at the termination";
}

TEST(PumpSidecarEvents, ClosedChannelEndsWithoutALine) {
  std::vector<std::string> lines;
  shell::pump_sidecar_events([] { return std::optional<SidecarEvent>{}; },
                             [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(shell::render_termination(std::nullopt, 9), "code=none signal=9");
}

}  // namespace
