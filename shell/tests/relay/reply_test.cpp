/*
 * Tests the way a reply travels from the engine's JSON answer to the terminal. One test parses the
 * answer, one turns the reply text into chunks of keystrokes with a delay, and one passes such
 * jobs through the channel between threads. The channel test depends on the lifetime of its
 * senders and receiver, because their destruction is what ends it.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "write_channel.hpp"

namespace {

using namespace std::chrono_literals;
using relay::AgentKind;

// The terminal sequences that open and close a bracketed paste; text between them is taken as
// pasted, so its line breaks do not submit it.
const std::string kPasteStart = "\x1b[200~";
const std::string kPasteEnd = "\x1b[201~";

TEST(ReplyToWriteJob, TypesEachAgentsFormWithoutControlSequences) {
  struct Case {
    AgentKind agent;
    std::string reply;
    // Claude gets one chunk, with the paste marks and the final carriage return together. Codex
    // gets the text and the return as two chunks, 250 ms apart, with line breaks turned into \n:
    // in "\r\r\n" the lone \r gives one and the \r\n pair another, so two remain.
    std::vector<std::string> chunks;
    std::chrono::milliseconds delay;
  } cases[] = {
      {AgentKind::Claude, "fix the test", {kPasteStart + "fix the test" + kPasteEnd + "\r"}, 0ms},
      {AgentKind::Claude, "line one\r\nline two\n", {kPasteStart + "line one\r\nline two\n" + kPasteEnd + "\r"}, 0ms},
      {AgentKind::Codex, "a\r\nb\rc\nd", {"a\nb\nc\nd", "\r"}, 250ms},
      {AgentKind::Codex, "\r\r\n", {"\n\n", "\r"}, 250ms},
      // A reply must not end the paste early or send keys of its own.
      {AgentKind::Claude, "x" + kPasteEnd + "\x1b[2J\x03y", {kPasteStart + "x[201~[2Jy" + kPasteEnd + "\r"}, 0ms},
      {AgentKind::Codex, "tab\tkept\x07\x7f", {"tab\tkept", "\r"}, 250ms},
      // C1 controls go too (CSI as U+009B); other non-ASCII text stays.
      {AgentKind::Codex, "a\xc2\x9b" "1mb caf\xc3\xa9\xc2\xa0!", {"a1mb caf\xc3\xa9\xc2\xa0!", "\r"}, 250ms},
      // The edges of both ranges: U+0080 and U+009F go, U+007F goes, U+00A0,
      // U+00BF and a space stay; U+001F goes.
      {AgentKind::Codex, "<\xc2\x80|\xc2\x9f|\xc2\xa0|\xc2\xbf>", {"<||\xc2\xa0|\xc2\xbf>", "\r"}, 250ms},
      {AgentKind::Claude, "\x1f \x7f~\xc2\x9f", {kPasteStart + " ~" + kPasteEnd + "\r"}, 0ms},
  };
  for (const auto& c : cases) {
    relay::WriteJob job = relay::reply_to_write_job(c.agent, c.reply);
    EXPECT_EQ(job.chunks, c.chunks) << c.reply;
    EXPECT_EQ(job.delay, c.delay) << c.reply;
  }
}

TEST(PendingResponse, AcceptsOnlyAWellFormedReply) {
  struct Case {
    const char* body;
    bool valid;
    // An empty string and null both count as no reply, yet the answer itself stays valid.
    std::optional<std::string> reply;
    bool shutdown;
  } cases[] = {
      {R"({"reply": "hi", "shutdown_requested": false})", true, "hi", false},
      {R"({"reply": "hi", "extra": {"x": 1}})", true, "hi", false},
      {R"({"reply": ""})", true, std::nullopt, false},
      {R"({"reply": null, "shutdown_requested": true})", true, std::nullopt, true},
      {R"({"reply": "bye", "shutdown_requested": true})", true, "bye", true},
      {R"({})", true, std::nullopt, false},
      {R"({"reply": "a", "reply": "b"})", false, std::nullopt, false},
      {R"({"x": 1, "x": 2})", false, std::nullopt, false},
      {R"({"reply": 1})", false, std::nullopt, false},
      {R"({"shutdown_requested": "yes"})", false, std::nullopt, false},
      {R"({"shutdown_requested": null})", false, std::nullopt, false},
      {R"([])", false, std::nullopt, false},
      {R"(not json)", false, std::nullopt, false},
      {"", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = relay::parse_pending_response(c.body);
    ASSERT_EQ(r.has_value(), c.valid) << c.body;
    if (!r) continue;
    EXPECT_EQ(r->reply, c.reply) << c.body;
    EXPECT_EQ(r->shutdown_requested, c.shutdown) << c.body;
  }
}

TEST(WriteChannel, KeepsOrderAndEndsWithItsSendersOrReceiver) {
  auto [sender, receiver] = relay::make_write_channel();
  relay::JobSender second(sender);
  ASSERT_TRUE(sender.send({{"a"}, 0ms}));
  ASSERT_TRUE(second.send({{"b", "c"}, 5ms}));
  // Without this drop the first sender would outlive the thread's, and the receive loop below
  // would never end.
  sender.drop();
  // The thread owns the last sender, so the channel closes when its callable is destroyed. The
  // pause makes it likely that the receiver is already waiting on an empty queue when "d" arrives.
  std::thread late([s = std::move(second)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send({{"d"}, 0ms});
  });
  std::vector<std::string> seen;
  while (auto job = receiver.receive()) {
    for (auto& c : job->chunks) seen.push_back(c);
  }
  late.join();
  // Queued jobs are still delivered after their senders are gone; then receive ends.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));

  auto [s2, r2] = relay::make_write_channel();
  { auto gone = std::move(r2); }
  EXPECT_FALSE(s2.send({{"x"}, 0ms})) << "no receiver: sending fails";
}

}  // namespace
