// The generated context of a small pages folder: identity, windows and
// capability as written, and every file served back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "appshell/assets.hpp"
#include "appshell/testing.hpp"
#include "build_fixture_context.hpp"

namespace appshell {
namespace {

namespace fs = std::filesystem;

// Binary mode and a stream buffer iterator keep every byte, line ends and whitespace included,
// which the byte for byte comparison needs. A file that cannot be opened yields an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Generator, ContextReproducesTheManifestAndCapability) {
  auto ctx = build_fixture_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  EXPECT_EQ(ctx->package.product_name, "Fixture");
  EXPECT_EQ(ctx->package.version, "2.0.1");
  ASSERT_EQ(ctx->windows.size(), 2u);
  EXPECT_EQ(ctx->windows[1].label, "overlay");
  EXPECT_FALSE(ctx->windows[1].focusable);
  EXPECT_TRUE(ctx->windows[1].transparent);
  EXPECT_EQ(ctx->capability.identifier, "fixture");  // not "other"
  EXPECT_TRUE(ctx->capability.grants("overlay", "window", "show"));
  EXPECT_FALSE(ctx->capability.grants("main", "window", "close"));
  EXPECT_EQ(ctx->plugins["sample"]["answer"], 42);
  EXPECT_FALSE(ctx->dev_url.has_value());  // only development builds load from the server
  // The icon lies next to the pages folder, not in it, so it is reached through "..". Only its
  // size is compared.
  EXPECT_EQ(ctx->default_window_icon_png.size(), fs::file_size(fs::path(APPSHELL_FIXTURE_DIST) / "../icons/16x16.png"));
  EXPECT_TRUE(ctx->app_icon_png.empty());
}

TEST(Generator, EveryPageFileIsServedIntactWithItsType) {
  auto ctx = build_fixture_context();
  ASSERT_TRUE(ctx.ok());
  // Counts the files on disk for the comparison with the table's entry count after the loop.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(APPSHELL_FIXTURE_DIST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Rebuilds the key a page would request: a leading slash and forward slashes on any platform,
    // as in "/assets/app-1a2b.js".
    std::string key = "/" + fs::relative(entry.path(), APPSHELL_FIXTURE_DIST).generic_string();
    auto resolved = resolve_asset(ctx->assets, key);
    ASSERT_NE(resolved.asset, nullptr) << key;
    // A missing file would still resolve, to the default page, so a non-null asset alone does not
    // show that the file was packed.
    EXPECT_FALSE(resolved.fallback) << key;
    auto bytes = decompress_asset(*resolved.asset);
    ASSERT_TRUE(bytes.ok()) << key;
    EXPECT_EQ(*bytes, read(entry.path())) << key;
  }
  // The loop showed that each file on disk has an entry; equal counts show that the table holds
  // nothing more.
  EXPECT_EQ(ctx->assets.entries().size(), files);

  // Through the running layer: types, the policy header, and the page for unknown paths.
  auto backend = std::make_unique<testing::HeadlessBackend>();
  // Taken before ownership moves to the app in the next statement; the pointer is usable while
  // `app` lives. `*ctx` is moved from there as well, so checks on the context have to come before
  // it.
  auto* fake = backend.get();
  auto app = Builder().build_with_backend(std::move(*ctx), std::move(backend));
  ASSERT_TRUE(app.ok());
  // "/popup/update" must give its own page, recognised by its first words, and not the default
  // one.
  struct Case {
    const char* path;
    const char* type;
    const char* starts;
  } cases[] = {
      {"/", "text/html", "<!doctype html>"},
      {"/overlay", "text/html", "<!doctype html>"},
      {"/popup/update", "text/html", "<p>update popup file"},
      {"/assets/app-1a2b.js", "text/javascript", "export const"},
      {"/assets/style-9z.css", "text/css", ":root"},
      {"/assets/logo-77.png", "image/png", "\x89PNG"},
      {"/fonts/Sample.woff2", "application/font-woff", "wOF2"},
      {"/voice.ogg", "audio/ogg", "OggS"},
  };
  for (const auto& c : cases) {
    auto r = fake->request_asset(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Searching backwards from position 0 tests only the start of the body, so 0 means it begins
    // with the expected text.
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.path;
    // The policy header is expected on scripts, images and fonts too, and as the only header.
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "Content-Security-Policy");
  }
}

}  // namespace
}  // namespace appshell
