/*
 * Checks how a request path becomes an asset: which table entry it resolves to, which content type
 * that entry gets, and whether its compressed bytes unpack to the original. The lookup and
 * decompression tests build their entries from plain strings, compressing them when the test
 * starts; the content type test needs no table and passes a name and bytes directly. The helper
 * that builds the entries keeps the data they refer to, so it has to stay alive while a table or
 * asset made from it is in use.
 */
#include <gtest/gtest.h>

#include "appshell/assets.hpp"

namespace appshell {
namespace {

// A table of compressed entries built at test time.
struct Table {
  // Index i in all four vectors describes the same file, so they must be filled in the same order.
  std::vector<std::string> keys;
  std::vector<std::vector<unsigned char>> blobs;
  std::vector<std::string> originals;
  std::vector<Asset> assets;

  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    // Puts the entries in key order whatever order a test lists them in: "/big.bin" comes before
    // "/empty.txt", so `assets[0]` is the big file.
    std::sort(files.begin(), files.end());
    for (auto& [k, v] : files) {
      keys.push_back(k);
      originals.push_back(v);
      blobs.push_back(compress_bytes(v));
    }
    // Runs after the first loop, when `keys` and `blobs` have stopped growing, so what the entries
    // refer to is no longer moved.
    for (std::size_t i = 0; i < keys.size(); ++i)
      assets.push_back(Asset{keys[i], blobs[i].data(), blobs[i].size(), originals[i].size()});
  }
  AssetTable table() const { return AssetTable(assets); }
};

TEST(AssetResolution, FindsFilesAndFallsBackToThePage) {
  Table t({{"/index.html", "<!doctype html>"},
           {"/about.html", "about"},
           {"/docs/index.html", "docs"},
           {"/fonts/Inter-Variable.woff2", "wOF2...."},
           {"/assets/index-abc.js", "js"}});
  // `fallback` separates a real hit from the default page: "/about" finds "/about.html" with
  // false, while "/nope.png" gets "/index.html" with true. "%2D" must be decoded to a hyphen
  // before the lookup.
  struct Case {
    const char* path;
    const char* key;
    bool fallback;
  } cases[] = {
      {"", "/index.html", false},
      {"/", "/index.html", true},  // "//index.html" does not exist
      {"index.html", "/index.html", false},
      {"/about", "/about.html", false},
      {"/docs", "/docs/index.html", false},
      {"/fonts/Inter-Variable.woff2", "/fonts/Inter-Variable.woff2", false},
      {"/popup/update", "/index.html", true},
      {"/nope.png", "/index.html", true},
      {"/../etc/passwd", "/index.html", true},
      {"/assets/index%2Dabc.js", "/assets/index-abc.js", false},
      {"/%zz", "/index.html", true},
  };
  for (const auto& c : cases) {
    auto r = resolve_asset(t.table(), c.path);
    ASSERT_NE(r.asset, nullptr) << c.path;
    EXPECT_EQ(r.asset->key, c.key) << c.path;
    EXPECT_EQ(r.fallback, c.fallback) << c.path;
  }
  // With no entries there is no page to fall back to, so the pointer is null.
  EXPECT_EQ(resolve_asset(AssetTable(), "/x").asset, nullptr);
}

TEST(AssetResolution, ContentTypesByNameThenByLeadingBytes) {
  struct Case {
    const char* key;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-1.js", "export {}", "text/javascript"},
      {"/assets/index-1.css", ":root{}", "text/css"},
      {"/assets/logo-1.png", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"/voice-samples/a.ogg", "OggS....", "audio/ogg"},
      {"/hipaa-summary.pdf", "%PDF-1.4", "application/pdf"},
      {"/fonts/a.woff2", "wOF2....", "application/font-woff"},
      {"/renamed.bin", "%PDF-1.7", "application/pdf"},  // bytes, not the name
      {"/icon.svg", "<svg/>", "image/svg+xml"},
      {"/blob", "\x01\x02", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;
}

TEST(AssetResolution, DecompressionRoundTripsAndRefusesBrokenEntries) {
  std::string big(200000, 'x');
  // Every seventh byte takes the low byte of its index. 7 and 256 share no factor, so all 256 byte
  // values occur, zero included.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  Table t({{"/big.bin", big}, {"/empty.txt", ""}});
  for (const auto& a : t.assets) {
    auto out = decompress_asset(a);
    ASSERT_TRUE(out.ok()) << a.key;
    EXPECT_EQ(*out, a.key == "/big.bin" ? big : std::string());
  }
  // A copy, so the table's own entry keeps its true size for the second broken case below.
  Asset truncated = t.assets[0];
  truncated.size /= 2;
  EXPECT_FALSE(decompress_asset(truncated).ok());
  Asset wrong_size = t.assets[0];
  // Declares 200001 bytes where the data unpacks to 200000; the declared size has to match
  // exactly.
  wrong_size.original_size += 1;
  EXPECT_FALSE(decompress_asset(wrong_size).ok());
}

}  // namespace
}  // namespace appshell
