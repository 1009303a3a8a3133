// Text, paths, the data folder, the command line and random bytes on Windows.
#include <windows.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/current_process.hpp"
#include "platform/data_dir.hpp"
#include "platform/path_text.hpp"
#include "platform/random.hpp"
#include "platform/thread.hpp"
#include "platform/win32_text.hpp"

namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

// Each row is converted in both directions, so the two functions must undo each other. The pair
// d83d de00 joins into U+1F600 and takes four bytes, while d800 alone is encoded as if it were a
// character, ed a0 80. A reversed pair must stay two units of three bytes each.
TEST(Win32Text, Utf16RoundTripsThroughUtf8EvenWhenIllFormed) {
  struct Row {
    const char* what;
    std::wstring utf16;
    std::string utf8;
  } rows[] = {
      {"ascii", L"claude", "claude"},
      {"two and three bytes", L"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {"a pair is one four-byte character", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"a lone high surrogate keeps its own form", L"a\xd800z", "a\xed\xa0\x80z"},
      {"a lone low surrogate too", L"\xdc00", "\xed\xb0\x80"},
      {"reversed pair: two lone surrogates", L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},
      {"nul inside", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  // The comparison covers whole strings with their lengths, so the row built with an explicit
  // length of 3 fails if a conversion stops at the NUL.
  for (const auto& row : rows) {
    EXPECT_EQ(to_utf8(row.utf16), row.utf8) << row.what;
    EXPECT_EQ(to_utf16(row.utf8), row.utf16) << row.what;
  }
}

TEST(Win32Text, BytesThatFormNoCharacterBecomeReplacementCharacters) {
  // The literals are split because a hex escape takes every hex digit after it: "\xffb" would be
  // read as one escape.
  EXPECT_EQ(to_utf16("a\xff" "b"), L"a\xfffd" L"b");
  EXPECT_EQ(to_utf16("\xc3"), L"\xfffd");               // cut short
  // One replacement stands for each rejected byte, not for each bad sequence: two here, four in
  // the next case.
  EXPECT_EQ(to_utf16("\xc0\xaf"), L"\xfffd\xfffd");     // overlong
  EXPECT_EQ(to_utf16("\xf4\x90\x80\x80"), L"\xfffd\xfffd\xfffd\xfffd");  // beyond U+10FFFF
}

TEST(Win32Text, ErrorsCarryTheSystemsMessage) {
  auto os = platform::win32::os_error(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os.code, 2);
  EXPECT_FALSE(os.message.empty());
  EXPECT_NE(os.message.back(), '\n');
  // An error code wrapped in an HRESULT keeps its number in the low 16 bits: 5 becomes 0x80070005.
  // The message must match the one for plain 5.
  auto hr = platform::win32::hresult_error(static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(static_cast<std::uint32_t>(hr.code), 0x80070005u);
  EXPECT_EQ(hr.message, platform::win32::system_message(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(platform::win32::system_message(0x7FFFFFF0).empty());
}

TEST(Win32Paths, PathsComeAndGoAsUtf8) {
  const std::string text = "C:\\Users\\J\xc3\xb6rg\\a\xed\xa0\x80";
  const std::filesystem::path p = platform::path_from_utf8(text);
  EXPECT_EQ(p.native(), std::wstring(L"C:\\Users\\J\u00f6rg\\a\xd800"));
  EXPECT_EQ(platform::path_to_utf8(p), text);
}

TEST(Win32DataDirectory, TakesTheWideEnvironmentAndJoinsTheFolder) {
  const std::wstring local = L"C:\\Users\\\u00c5sa\\AppData\\Local";
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TALVENQUIRREL_DATA_DIR", L""));
  // The C runtime's copy of the environment follows _wputenv, not the system's.
  _wputenv(L"TALVENQUIRREL_DATA_DIR=");
  // The value is written to both copies of the environment, so the lookup below gives the same
  // answer from either.
  _wputenv((L"LOCALAPPDATA=" + local).c_str());
  auto env = platform::process_environment();
  EXPECT_EQ(env("LOCALAPPDATA"), platform::win32::to_utf8(local));
  // The override variable holds no text, so WhenNonEmpty passes over it and the folder is built
  // from LOCALAPPDATA.
  auto dir = platform::data_directory(platform::DataDirVariable::WhenNonEmpty);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->native(), local + L"\\Talvenquirrel");
}

TEST(Win32CurrentProcess, KnowsItsExecutableAndArguments) {
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->extension(), ".exe");
  auto args = platform::current_arguments();
  ASSERT_FALSE(args.empty());
}

TEST(Win32Random, FillsEveryByte) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(platform::secure_random(a).ok());
  ASSERT_TRUE(platform::secure_random(b).ok());
  EXPECT_NE(a, b);
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(platform::secure_random(big).ok());
  // About 64/256, or a quarter of a zero byte, is expected in the random tail. A fill that stopped
  // short would leave all 64 at zero.
  int zeros = 0;
  for (std::size_t i = big.size() - 64; i < big.size(); ++i) zeros += big[i] == 0;
  EXPECT_LT(zeros, 8);
}

TEST(Win32Thread, RunsOnAThreadWithTheStackItAskedFor) {
  ULONG_PTR low = 0, high = 0;
  DWORD caller = GetCurrentThreadId(), ran_on = 0;
  // The limits describe the calling thread, so they are read inside the lambda. It writes to this
  // frame's locals, so the thread must finish before the call returns.
  auto st = platform::run_thread_with_stack("eight megabytes", 8u << 20, [&] {
    ran_on = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_TRUE(st.ok());
  EXPECT_NE(ran_on, caller);
  EXPECT_GE(high - low, 8u << 20);
}

}  // namespace
