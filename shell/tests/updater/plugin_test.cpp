// The plugin object: its configuration is checked when the application is
// built and kept for the update commands; and the shipped manifest agrees
// with the feed address the commands use.
#include <gtest/gtest.h>

#include <fstream>

#include "appshell/app.hpp"
#include "appshell/testing.hpp"
#include "sunset_updater/sunset_updater.hpp"
#include "support/support.hpp"

namespace {

namespace au = appshell::updater;

TEST(UpdaterPlugin, ReadsItsConfigurationWhenTheApplicationIsBuilt) {
  updater_test::TestKey key;
  const nlohmann::json good = {{"endpoints", {"https://releases.example.com/latest.json"}},
                               {"pubkey", key.pubkey_b64()}};
  struct Case {
    const char* name;
    nlohmann::json config;
    bool builds;
  };
  // Endpoints may be left out but the key may not. A member the plugin does not know stops the
  // build instead of being ignored, so a misspelt setting cannot go unnoticed.
  const Case cases[] = {
      {"endpoints and key", good, true},
      {"no endpoints", {{"pubkey", key.pubkey_b64()}}, true},
      {"missing", nullptr, false},
      {"no key", {{"endpoints", {"https://releases.example.com/latest.json"}}}, false},
      {"key not minisign", {{"endpoints", nlohmann::json::array()}, {"pubkey", "aGVsbG8="}}, false},
      {"plain http endpoint", {{"endpoints", {"http://releases.example.com/latest.json"}}, {"pubkey", key.pubkey_b64()}}, false},
      {"endpoint not a string", {{"endpoints", {1}}, {"pubkey", key.pubkey_b64()}}, false},
      {"unknown member", {{"pubkey", key.pubkey_b64()}, {"dangerousInsecureTransport", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = appshell::testing::test_context({});
    // A null config stands for leaving the section out altogether, which is not the same as an
    // empty object.
    if (!c.config.is_null()) context.plugins["updater"] = c.config;
    auto builder = appshell::Builder::new_default();
    builder.plugin(appshell::plugins::updater::init());
    auto app = builder.build_with_backend(std::move(context), std::make_unique<appshell::testing::HeadlessBackend>());
    ASSERT_EQ(app.ok(), c.builds) << (app.ok() ? "" : app.error().message);
    // A refused build has no application to ask for its configuration, so the row ends here.
    if (!app) continue;
    auto config = appshell::plugins::updater::config(app->handle());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->pubkey, key.pubkey_b64());
    // For the row without endpoints the default applies, so the plugin must report an empty list
    // and not an error.
    EXPECT_EQ(config->endpoints, c.config.value("endpoints", std::vector<std::string>{}));
  }

  // The same build without the plugin succeeds even though the context has no updater section, so
  // the section is required only by the plugin itself.
  auto builder = appshell::Builder::new_default();
  auto app = builder.build_with_backend(appshell::testing::test_context({}),
                                        std::make_unique<appshell::testing::HeadlessBackend>());
  ASSERT_TRUE(app);
  EXPECT_FALSE(appshell::plugins::updater::config(app->handle()));  // not registered
}

TEST(UpdaterPlugin, TheManifestsFeedIsTheMaintenanceFeed) {
  // Reads the manifest in the source tree, so a change to its feed, key or version is tested here
  // directly.
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/shell/manifest.json");
  ASSERT_TRUE(in);
  const auto manifest = nlohmann::json::parse(in);
  auto config = au::parse_config(manifest.at("plugins").at("updater"));
  ASSERT_TRUE(config) << config.error().message;
  auto key = au::MinisignPublicKey::from_base64(config->pubkey);
  EXPECT_TRUE(key);
  // 152 characters are 38 groups of four, at most 114 bytes. The exact length also catches stray
  // blanks or a line break added to the key.
  EXPECT_EQ(config->pubkey.size(), 152u);

  const auto settings = sunset_updater::default_settings(*config, manifest.at("version"));
  // Compares whole lists, so a second endpoint in the manifest fails even when the first is right.
  // The next check ties the same address to the built-in host, so manifest, settings and host have
  // to be changed together.
  EXPECT_EQ(config->endpoints, std::vector<std::string>({settings.feed_url}));
  EXPECT_EQ(settings.feed_url, "https://" + std::string(sunset_updater::built_in_release_host()) + "/latest.json");
  // The version comes from the manifest and has to be valid SemVer.
  EXPECT_TRUE(au::SemVer::parse(settings.running_version));
}

}  // namespace
