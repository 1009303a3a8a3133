// The plugin object: checks the manifest's configuration once, when the
// application is built, and keeps it as managed state.
#include "appshell/app.hpp"
#include "appshell/plugins/updater.hpp"

namespace appshell::updater {

// Checks the updater's JSON settings and keeps them as application state. When the plugin is
// initialised, parse_config yields a Config or an error, and only a valid Config is stored.
// config() reads it back later, so it fails until init has succeeded.
Result<Config> parse_config(const nlohmann::json& config) {
  if (!config.is_object()) return Error("the updater plugin needs its configuration (endpoints, pubkey)");
  Config out;
  for (const auto& [key, value] : config.items()) {
    if (key == "endpoints") {
      if (!value.is_array()) return Error("updater endpoints must be an array of https URLs");
      for (const auto& e : value) {
        if (!e.is_string()) return Error("updater endpoints must be an array of https URLs");
        out.endpoints.push_back(e.get<std::string>());
      }
    } else if (key == "pubkey") {
      if (!value.is_string()) return Error("updater pubkey must be a string");
      out.pubkey = value.get<std::string>();
    } else {
      // A misspelt name such as `endpoint` thus fails at start instead of being silently ignored.
      return Error("unknown updater setting `" + key + "`");
    }
  }
  // An absent key and an empty string end up the same here.
  if (out.pubkey.empty()) return Error("updater pubkey is missing");
  // The parsed key is dropped; out keeps the Base64 text, which verify_minisign parses again.
  if (auto key = MinisignPublicKey::from_base64(out.pubkey); !key) {
    return Error("updater pubkey is not a minisign public key: " + key.error().message);
  }
  // The endpoints are checked as an updater would check them.
  if (!out.endpoints.empty()) {
    // "0.0.0" merely satisfies build, which also parses the running version; the Updater is thrown
    // away. An empty list skips this, as build would refuse it, and endpoints can still be set on
    // the builder.
    if (auto built = UpdaterBuilder(out, "0.0.0").build(); !built) return built.error();
  }
  return out;
}

}  // namespace appshell::updater

namespace appshell::plugins::updater {
namespace {

// State is looked up by this type, which is local to this file, so other code has to go through
// config().
struct ConfigState {
  appshell::updater::Config config;
};

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  Status init(AppHandle& app, const Json& config) override {
    auto parsed = appshell::updater::parse_config(config);
    if (!parsed) return parsed.error();
    app.manage(std::make_shared<ConfigState>(ConfigState{std::move(parsed).value()}));
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> init() { return std::make_unique<UpdaterPlugin>(); }

// Returns a copy, so a caller's changes do not reach the stored settings.
platform::Result<appshell::updater::Config> config(const AppHandle& app) {
  auto state = app.try_state<ConfigState>();
  if (!state) return Error("the updater plugin is not registered");
  return state->config;
}

}  // namespace appshell::plugins::updater
