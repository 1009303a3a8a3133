// The updater plugin's readers and checks: dates, versions, strict JSON,
// Content-Length, minisign signatures and the feed document.
#include <gtest/gtest.h>

#include <sodium.h>

#include <fstream>
#include <sstream>

#include "appshell/plugins/updater.hpp"
#include "support/support.hpp"

namespace au = appshell::updater;
using updater_test::bytes_of;
using updater_test::utc;

namespace {

// Each row pairs a text with the Unix time it must give, and an empty time marks a text that must
// be refused. The accepted rows cover the lower-case t and z and offsets in both directions.
TEST(Rfc3339, ReadsInstantsWithOffsetsAndFractions) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> epoch_seconds;
    // Rows that leave this out expect a whole second, and refused rows don't reach the comparison.
    std::uint32_t nanos = 0;
  };
  // An offset is subtracted to reach UTC: midnight at +02:00 is 1577836800 - 7200 = 1577829600.
  // Fraction digits past the ninth are cut, not rounded, so twelve nines stay within second
  // 1798761599. A 60th second maps to the last nanosecond of the second before it, which keeps it
  // below the following midnight, 1483228800.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2020-01-01T00:00:00+02:00", 1577829600},  // 2019-12-31T22:00:00Z
      {"2019-12-31T22:00:00z", 1577829600},
      {"2019-12-31t22:00:00-00:00", 1577829600},
      {"2019-12-31T21:30:00-00:30", 1577829600},
      {"2027-01-01T00:00:00.000Z", 1798761600},
      {"2026-12-31T23:59:59.999999999999Z", 1798761599, 999'999'999},
      {"2024-02-29T12:00:00.5Z", 1709208000, 500'000'000},
      {"2016-12-31T23:59:60Z", 1483228799, 999'999'999},  // leap second
      // refused
      {"2030-01-01", std::nullopt},
      {"2030-01-01 00:00:00Z", std::nullopt},
      {"2030-01-01T00:00:00", std::nullopt},
      {"2030-01-01T00:00:00.Z", std::nullopt},
      {"2030-01-01T00:00:00+0200", std::nullopt},
      {"2030-01-01T00:00:00+24:00", std::nullopt},
      {"2027-02-30T00:00:00Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2030-13-01T00:00:00Z", std::nullopt},
      {"2030-01-01T24:00:00Z", std::nullopt},
      {"2030-01-01T00:00:61Z", std::nullopt},
      {"2030-01-01T00:00:00Z ", std::nullopt},
      {" 2030-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = au::parse_rfc3339(c.text);
    // Both sides must agree on whether there is a value before either is dereferenced below. A
    // mismatch ends the whole test, so later rows don't run.
    ASSERT_EQ(got.has_value(), c.epoch_seconds.has_value());
    if (got) {
      EXPECT_EQ(got->seconds.time_since_epoch().count(), *c.epoch_seconds);
      EXPECT_EQ(got->nanos, c.nanos);
    }
  }
}

// The accepted list holds the easily confused cases: build metadata may have leading zeros (007),
// and so may a pre-release part that contains a letter (0a).
TEST(SemVer, ParsesOnlyStrictVersions) {
  for (const char* good : {"1.6.2", "0.0.0", "1.7.0-beta.1", "1.7.0+5", "1.7.0-rc.1+build.007", "10.20.30",
                           "1.0.0-alpha-a.b-c", "1.0.0-0a"}) {
    EXPECT_TRUE(au::SemVer::parse(good)) << good;
  }
  // A purely numeric pre-release part such as 01 is refused for its leading zero, as are empty
  // parts and surrounding spaces. The long number is 2^64, one more than an unsigned 64-bit
  // integer can hold, so it must fail and not wrap to 0.
  for (const char* bad : {"v1.7.0", "01.7.0", "1.07.0", "1.7", "1.7.0.0", "1.7.0-", "1.7.0+", "1.7.0-01",
                          "1.7.0-beta..1", " 1.7.0", "1.7.0 ", "1.7.0-bet@", "18446744073709551616.0.0", ""}) {
    EXPECT_FALSE(au::SemVer::parse(bad)) << bad;
  }
}

// The rows fix numeric comparison of numeric parts (beta.2 below beta.11, 1.9.0 below 1.10.0) and
// put a pre-release below its release. Build metadata also counts here, although SemVer precedence
// ignores it: none ranks lowest, then numbers by value, then letters.
TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {"1.0.0-alpha",     "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",    "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+1",         "1.0.0+2",       "1.0.0+10",         "1.0.0+a",
                             "1.6.2",           "1.9.0",         "1.10.0",           "2.0.0"};
  // Stopping at i + 1 keeps the second index in range, so 16 versions give 15 neighbouring pairs.
  // A version added to the list must go at its exact rank.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = au::SemVer::parse(ascending[i]);
    auto b = au::SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(au::compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    // The reversed and self comparisons catch a compare that gets one direction right but isn't a
    // consistent ordering.
    EXPECT_EQ(au::compare(*b, *a), std::strong_ordering::greater);
    EXPECT_EQ(au::compare(*a, *a), std::strong_ordering::equal);
  }
}

TEST(StrictJson, RefusesByteOrderMarkDuplicatesAndTrailingText) {
  // The two adjacent literals join into one text, so whitespace on both sides of the document,
  // including a newline and a tab, is accepted.
  EXPECT_TRUE(au::parse_json_strict(R"( {"a": [1, {"b": 2}]} )" "\n\t"));
  EXPECT_TRUE(au::parse_json_strict(R"([{"a":1},{"a":2}])"));  // same key in sibling objects
  // Duplicate keys must be caught at any depth, hence the nested x object as well as the top-level
  // one. Single quotes, a trailing comma and comments are extensions some parsers allow, and they
  // must fail here too.
  for (const char* bad : {"\xEF\xBB\xBF{}", R"({"a":1,"a":1})", R"({"x":{"b":1,"b":2}})", R"({} x)",
                          R"({}{})", "", "{'a':1}", R"({"a":1,})", "/* c */ {}"}) {
    EXPECT_FALSE(au::parse_json_strict(bad)) << bad;
  }
}

// One leading plus sign is accepted although a minus is not, so +123 reads as 123. The largest
// accepted value is 2^64 - 1, and one more gives no value instead of wrapping to 0.
TEST(ContentLength, ReadsOnlyPlainUnsignedDecimals) {
  struct Case {
    // An empty optional stands for a response without the header, which is a different input from
    // an empty header value even though both give no length.
    std::optional<std::string> raw;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"123", 123},
      {"+123", 123},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"1\x01", std::nullopt},
      {"1\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or("(absent)"));
    std::optional<std::string_view> raw;
    // The view borrows the string held in the table row, which outlives the call.
    if (c.raw) raw = *c.raw;
    EXPECT_EQ(au::parse_content_length(raw), c.want);
  }
}

// GoogleTest builds a new fixture for each test, so every test gets two fresh random key pairs and
// its own copy of the package.
class Minisign : public ::testing::Test {
 protected:
  updater_test::TestKey key;
  updater_test::TestKey other;
  std::vector<std::uint8_t> package = bytes_of("#!/bin/sh\necho update\n");
};

// The flag picks what is signed: true signs a hash of the package, false the package itself. The
// verifier has to tell them apart by the tag in the signature, since the call doesn't say which
// was used.
TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  EXPECT_TRUE(au::verify_minisign(key.pubkey_b64(), key.sign_b64(package, true), package));
  EXPECT_TRUE(au::verify_minisign(key.pubkey_b64(), key.sign_b64(package, false), package));
  // A zero-length message has a valid signature too, so an empty body must be judged by its
  // signature and not refused for its size.
  std::vector<std::uint8_t> empty;
  EXPECT_TRUE(au::verify_minisign(key.pubkey_b64(), key.sign_b64(empty), empty));
}

// Each case starts from material that would verify and spoils one part of it, so a pass can't be
// explained by some unrelated defect in the input.
TEST_F(Minisign, RefusesEveryForgery) {
  auto tampered = package;
  // Flipping the lowest bit turns the b of /bin into c and leaves the length unchanged, so a
  // length check alone could not notice it.
  tampered[3] ^= 0x01;

  // The trusted comment changed after signing: only the global signature catches it.
  std::string text = key.sign_text(package);
  // This relies on the default trusted comment containing timestamp:0. Were it changed, find would
  // return npos and the replace below would throw.
  auto pos = text.find("timestamp:0");
  std::string comment_changed = text;
  comment_changed.replace(pos, 11, "timestamp:9");

  // An unknown algorithm tag in the signature line ("Ex").
  auto lines_of = [](const std::string& t) {
    std::vector<std::string> lines;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  auto lines = lines_of(text);
  // The decoded line is 74 bytes: a two-byte tag, an eight-byte key id and a 64-byte signature. 80
  // bytes are therefore enough, and len receives the real count.
  std::vector<std::uint8_t> raw(80);
  std::size_t len = 0;
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), lines[1].data(), lines[1].size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // The global signature covers the signature bytes and the trusted comment but not this tag, so
  // everything else in the file still holds and the tag alone has to cause the refusal.
  raw[1] = 'x';
  std::string unknown_alg = lines[0] + "\n" +
                            updater_test::base64(std::string_view(reinterpret_cast<char*>(raw.data()), len)) + "\n" +
                            lines[2] + "\n" + lines[3] + "\n";

  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::vector<std::uint8_t> message;
  };
  const Case cases[] = {
      {"tampered byte", key.pubkey_b64(), key.sign_b64(package), tampered},
      {"other key (key id differs)", key.pubkey_b64(), other.sign_b64(package), package},
      {"trusted comment changed", key.pubkey_b64(), updater_test::base64(comment_changed), package},
      {"unknown algorithm", key.pubkey_b64(), updater_test::base64(unknown_alg), package},
      {"signature not Base64", key.pubkey_b64(), "not*base64", package},
      {"signature file truncated", key.pubkey_b64(), updater_test::base64(lines[0] + "\n" + lines[1] + "\n"), package},
      {"key not Base64", "@@@", key.sign_b64(package), package},
      {"empty body, signature of other data", key.pubkey_b64(), key.sign_b64(package), {}},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining forgeries run after a failure, and the name tells which one was
    // accepted.
    EXPECT_FALSE(au::verify_minisign(c.pubkey, c.signature, c.message)) << c.name;
  }
}

// Interoperability with the reference tool: a key pair and signatures made
// by `minisign` at test time, in both of its signature forms.
TEST_F(Minisign, VerifiesSignaturesOfTheReferenceTool) {
  // A missing tool fails the test instead of skipping it, so a machine without it can't report
  // interoperability as checked.
  if (updater_test::run_command("command -v minisign >/dev/null") != 0) {
    GTEST_FAIL() << "the minisign tool is missing (scripts/bootstrap installs it)";
  }
  updater_test::TempDir dir;
  auto file = dir.write("package.bin", std::string(100000, 'x') + "payload");
  const std::string d = dir.path().string();
  // -W makes a key without a password, so the tool doesn't stop to ask for one. The later steps
  // need these files, hence the ASSERTs.
  ASSERT_EQ(updater_test::run_command("cd '" + d + "' && minisign -G -W -p k.pub -s k.sec >/dev/null 2>&1"), 0);
  ASSERT_EQ(updater_test::run_command("cd '" + d + "' && minisign -S -s k.sec -m package.bin -x hashed.sig >/dev/null 2>&1"), 0);
  // -l asks for the legacy form, which signs the file itself and not its hash.
  ASSERT_EQ(updater_test::run_command("cd '" + d + "' && minisign -S -l -s k.sec -m package.bin -x legacy.sig >/dev/null 2>&1"), 0);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The tool's files are text that already holds Base64 lines, and the updater takes the whole
  // file encoded once more. A key file of 112 to 114 bytes becomes 152 characters.
  const std::string pub = updater_test::base64(slurp(dir.path() / "k.pub"));
  auto body = bytes_of(slurp(file));
  auto hashed = au::MinisignSignature::from_base64(updater_test::base64(slurp(dir.path() / "hashed.sig")));
  auto legacy = au::MinisignSignature::from_base64(updater_test::base64(slurp(dir.path() / "legacy.sig")));
  ASSERT_TRUE(hashed && legacy);
  // Checking the parsed flag shows that the two files really differ in form. Otherwise both
  // verifications below could pass through the same branch.
  EXPECT_TRUE(hashed->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  auto key_file = au::MinisignPublicKey::from_base64(pub);
  ASSERT_TRUE(key_file);
  EXPECT_TRUE(au::verify_minisign(*key_file, *hashed, body));
  EXPECT_TRUE(au::verify_minisign(*key_file, *legacy, body));
  // A change in the very last byte shows that both forms cover the body to its end.
  body.back() ^= 1;
  EXPECT_FALSE(au::verify_minisign(*key_file, *hashed, body));
  EXPECT_FALSE(au::verify_minisign(*key_file, *legacy, body));
  // The configured form is Base64 of the key file: 152 characters.
  EXPECT_EQ(pub.size(), 152u);
}

// A feed is judged as a whole: one malformed entry refuses the document even when it belongs to
// another platform. A missing entry for the requested platform is not an error.
TEST(Feed, PicksThePlatformEntryAndRefusesMalformedDocuments) {
  const std::string good = R"({"version":"1.7.0","notes":"Fixes","pub_date":"2026-03-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"},"windows-x86_64":{"url":"https://h/w","signature":"eA=="}}})";
  auto release = au::parse_feed(good, "linux-x86_64");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "1.7.0");
  EXPECT_EQ(release->notes, "Fixes");
  EXPECT_EQ(release->download_url, "https://h/p");
  // The signature comes back as the text in the feed, still encoded.
  EXPECT_EQ(release->signature, "c2ln");

  // A null for notes counts as absent, and pub_date may be left out. The values u and s also pass,
  // so at this stage neither the form of the URL nor the Base64 is checked.
  auto minimal = au::parse_feed(R"({"version":"1.7.0","notes":null,"platforms":{"t":{"url":"u","signature":"s"}}})", "t");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->notes);

  // No entry for this platform: readable, but nothing to download.
  auto elsewhere = au::parse_feed(good, "linux-riscv64");
  ASSERT_TRUE(elsewhere);
  // Callers must test for an empty target or URL, because a successful parse alone doesn't mean
  // there is something to download.
  EXPECT_TRUE(elsewhere->target.empty());
  EXPECT_TRUE(elsewhere->download_url.empty());

  const char* bad[] = {
      R"({"version":"1.7.0"})",                                                            // no platforms
      R"({"version":"1.7.0","platforms":{"other":{"url":"u"}}})",                          // any bad entry
      R"({"version":"1.7.0","platforms":{"t":{"url":"u"}}})",                              // no signature
      R"({"version":"1.7.0","platforms":{"t":{"signature":"s"}}})",                        // no url
      R"({"version":"1.7.0","platforms":{"t":{"url":1,"signature":"s"}}})",                // wrong type
      R"({"version":"v1.7.0","platforms":{"t":{"url":"u","signature":"s"}}})",             // not strict
      R"({"version":1.7,"platforms":{"t":{"url":"u","signature":"s"}}})",                  // not a string
      R"({"version":"1.7.0","notes":5,"platforms":{"t":{"url":"u","signature":"s"}}})",    // notes type
      R"({"version":"1.7.0","pub_date":"2026-03-01","platforms":{"t":{"url":"u","signature":"s"}}})",
      R"({"version":"1.7.0","version":"1.8.0","platforms":{"t":{"url":"u","signature":"s"}}})",  // twice
      R"({"version":"1.7.0","platforms":{"t":{"url":"u","url":"v","signature":"s"}}})",          // twice, nested
      R"(["version","1.7.0"])",
      "not json",
  };
  // The target is t throughout, so the row that holds just an entry named other proves that
  // entries for other platforms are validated too.
  for (const char* doc : bad) {
    EXPECT_FALSE(au::parse_feed(doc, "t")) << doc;
  }
}

}  // namespace
