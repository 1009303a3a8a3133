/*
 * Tests what the relay reads from its data directory and the checks on the values it uses for a
 * session. Port and token files are first parsed as plain strings, then read through real files
 * that are missing, rewritten or replaced by something else. A bad port file leads to the default
 * port 38420, while a bad token file gives no token at all. The remaining tests cover the choice
 * of the directory, the form of a session handle and the making of a session token.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "session.hpp"

namespace {

using relay::AgentKind;
using relay_test::TempDir;
using relay_test::write_file;

TEST(PortFile, OnlyAPlainPortIsTaken) {
  struct Case {
    const char* text;
    // Ports from 1 to 65535 are accepted, as an integer or as a string of digits with an optional
    // plus sign and leading zeros. A number with a fraction or exponent is refused even when its
    // value is whole, as with 8080.0, and a repeated key spoils the whole file even if both values
    // agree.
    int port;
  } cases[] = {
      {R"({"port": 8080})", 8080},
      {R"({"port": 1, "other": [1, 2]})", 1},
      {R"({"port": 65535})", 65535},
      {R"({"port": "+8080"})", 8080},
      {R"({"port": "0008080"})", 8080},
      {R"({"port": "8080 "})", 38420},
      {R"({"port": " 8080"})", 38420},
      {R"({"port": "-1"})", 38420},
      {R"({"port": "+"})", 38420},
      {R"({"port": ""})", 38420},
      {R"({"port": "99999999999999999999999"})", 38420},
      {R"({"port": "0x1F90"})", 38420},
      {R"({"port": 0})", 38420},
      {R"({"port": -1})", 38420},
      {R"({"port": 70000})", 38420},
      {R"({"port": 65536})", 38420},
      {R"({"port": 8080.5})", 38420},
      {R"({"port": 8080.0})", 38420},
      {R"({"port": 8e3})", 38420},
      {R"({"port": true})", 38420},
      {R"({"port": null})", 38420},
      {R"({"port": [8080]})", 38420},
      {R"({"port": 8080, "port": 8080})", 38420},
      {R"({"other": 8080})", 38420},
      {R"([8080])", 38420},
      {R"(8080)", 38420},
      {"\xEF\xBB\xBF{\"port\": 8080}", 38420},
      {R"({"port": 8080)", 38420},
      {R"({"port": 8080} trailing)", 38420},
      {"", 38420},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::parse_port_file(c.text), c.port) << c.text;
}

TEST(TokenFile, OnlyANonEmptyStringIsATokenAndItIsKeptAsStored) {
  struct Case {
    const char* text;
    // The token is not trimmed, so " a b " keeps its outer spaces. A tab inside is allowed, but
    // line breaks, a null character and invalid UTF-8 are refused.
    std::optional<std::string> token;
  } cases[] = {
      {R"({"token": "abc"})", "abc"},
      {R"({"token": " a b ", "port": 1})", " a b "},
      {R"({"token": "tab\tinside"})", "tab\tinside"},
      {R"({"token": ""})", std::nullopt},
      {R"({"token": 42})", std::nullopt},
      {R"({"token": null})", std::nullopt},
      {R"({"token": "a", "token": "a"})", std::nullopt},
      {R"({"nothing": "a"})", std::nullopt},
      {R"(["abc"])", std::nullopt},
      {"\xEF\xBB\xBF{\"token\": \"abc\"}", std::nullopt},
      {"{\"token\": \"\xff\"}", std::nullopt},
      // A line break would let the token write headers of its own.
      {R"({"token": "abc\r\nx-evil: 1"})", std::nullopt},
      {R"({"token": "abc\u0000"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::parse_token_file(c.text), c.token) << c.text;
}

TEST(DataFiles, AreReadFreshPerAgentAndFallBackWhenMissing) {
  TempDir dir;
  EXPECT_EQ(relay::read_engine_port(AgentKind::Claude, dir.path()), 38420);
  EXPECT_EQ(relay::read_capability_token(dir.path()), std::nullopt);

  write_file(dir.path() / "claude-hud-port.json", R"({"port": 1111})");
  write_file(dir.path() / "codex-hud-port.json", R"({"port": "2222"})");
  write_file(dir.path() / "managed-session-token.json", R"({"token": "t1"})");
  EXPECT_EQ(relay::read_engine_port(AgentKind::Claude, dir.path()), 1111);
  EXPECT_EQ(relay::read_engine_port(AgentKind::Codex, dir.path()), 2222);
  EXPECT_EQ(relay::read_capability_token(dir.path()), "t1");

  // Overwriting the file between two reads shows that the token is not cached.
  write_file(dir.path() / "managed-session-token.json", R"({"token": "t2"})");
  EXPECT_EQ(relay::read_capability_token(dir.path()), "t2");

  // Something other than a file in its place reads as missing.
  std::filesystem::remove(dir.path() / "claude-hud-port.json");
  std::filesystem::create_directory(dir.path() / "claude-hud-port.json");
  EXPECT_EQ(relay::read_engine_port(AgentKind::Claude, dir.path()), 38420);
  std::filesystem::remove(dir.path() / "managed-session-token.json");
  // Opening a FIFO for plain reading blocks until a writer appears, so the reader has to notice
  // the file type or this test would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "managed-session-token.json").c_str(), 0600), 0);
  EXPECT_EQ(relay::read_capability_token(dir.path()), std::nullopt);
}

TEST(DataDirectory, AnEmptyVariableDoesNotCount) {
  using Env = std::map<std::string, std::string>;
  auto lookup = [](Env env) {
    // The map is captured by value because the returned function outlives the parameter it came
    // from.
    return [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(relay::relay_data_directory(lookup({{"TALVENQUIRREL_DATA_DIR", "/d"}, {"LOCALAPPDATA", "/l"}})),
            std::filesystem::path("/d"));
  EXPECT_EQ(relay::relay_data_directory(lookup({{"TALVENQUIRREL_DATA_DIR", ""}, {"LOCALAPPDATA", "/l"}})),
            std::filesystem::path("/l/Talvenquirrel"));
  EXPECT_EQ(relay::relay_data_directory(lookup({{"TALVENQUIRREL_DATA_DIR", ""}, {"LOCALAPPDATA", ""}})), std::nullopt);
}

TEST(SessionHandle, OnlyLettersDigitsDashAndUnderscore) {
  EXPECT_TRUE(relay::is_valid_session_handle("abc-DEF_123"));
  EXPECT_TRUE(relay::is_valid_session_handle(std::string(512, 'a')));
  // The handle becomes part of a request path, so characters such as a slash, question mark,
  // percent sign or dot are refused. The length limit is 512: one more character fails, and so
  // does an empty handle.
  for (std::string bad : {std::string(), std::string(513, 'a'), std::string("../x"), std::string("a/b"),
                          std::string("a?b"), std::string("a b"), std::string("a%2F"), std::string("\xc3\xa9")}) {
    EXPECT_FALSE(relay::is_valid_session_handle(bad)) << bad;
  }
}

TEST(SessionToken, IsSixtyFourLowercaseHexCharactersAndFreshEachTime) {
  auto a = relay::new_session_token();
  auto b = relay::new_session_token();
  // Both are optional; the test stops here if either is missing, before they are dereferenced.
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
}

}  // namespace
