// A shell updater wired to an HTTPS release server and a fake engine on
// loopback, a test key, a fake clock and a recording installer.
#pragma once

#include <gtest/gtest.h>

#include "sunset_updater/internal.hpp"
#include "support/support.hpp"

namespace updater_test {

namespace su = sunset_updater;

inline constexpr const char* kPackagePath = "/talvenquirrel/1.7.0/talvenquirrel-1.7.0-linux-x86_64.bin";

// GoogleTest builds a new fixture for each test, so offer ids start at 1 every time. The context
// is declared last and thus destroyed first, while the server, engine and pool it uses still
// exist.
class Commands : public ::testing::Test {
 protected:
  Commands() {
    engine.set_ready();
    su::Settings s = su::default_settings({{}, key.pubkey_b64()}, "1.6.2");
    s.release_host = ReleaseServer::kHost;
    s.feed_url = server.url("/latest.json");
    s.plugin.endpoints = {s.feed_url};
    s.engine_api = engine.api();
    s.data_dir = [p = data.path()] { return std::optional<std::filesystem::path>(p); };
    s.extra_client_setup = server.client_setup();
    su::Services v;
    v.blocking = pool.pool();
    v.clock = clock;
    v.installer = installer;
    // The call is logged before the failure is decided, so a failed kill still shows up in the
    // log. kill_fails is read on each call, which lets a test change it after construction.
    v.kill_sidecar = [this]() -> platform::Status {
      log->push_back("kill");
      if (kill_fails) return platform::Error("state not managed: SidecarChild");
      return platform::Status::success();
    };
    app = std::make_unique<su::UpdaterContext>(std::move(s), std::move(v));
  }

  // A feed document offering `version` for this platform.
  std::string feed(const std::string& version, const std::string& url, const std::string& signature,
                   std::optional<std::string> notes = "Fixes") const {
    nlohmann::json doc = {{"version", version},
                          {"pub_date", "2026-03-01T10:00:00Z"},
                          {"platforms",
                           {{appshell::updater::default_target(), {{"url", url}, {"signature", signature}}},
                            {"windows-x86_64", {{"url", url + ".exe"}, {"signature", signature}}}}}};
    // Without notes the member is left out, not written as null.
    if (notes) doc["notes"] = *notes;
    return doc.dump();
  }

  // Publishes `version` with a signed package at kPackagePath.
  void publish(const std::string& version, const std::string& package, std::optional<std::string> notes = "Fixes") {
    server.serve_package(kPackagePath, package);
    // The signature covers the same bytes that are served, so a published package verifies unless
    // a test changes one side.
    server.serve_feed(feed(version, server.url(kPackagePath), key.sign_b64(bytes_of(package)), std::move(notes)));
  }

  su::CommandResult check(bool manual = true, su::UpdateChannel channel = su::UpdateChannel::maintenance) {
    return su::sunset_update_check(*app, "main", manual, channel);
  }
  su::CommandResult candidate(const std::string& version, su::UpdateChannel channel = su::UpdateChannel::maintenance) {
    return su::sunset_update_candidate(*app, "popup-update", true, version, channel);
  }

  // The commands give this one message for every refusal, so tests tell the causes apart by
  // request logs, events and ids.
  static bool unavailable(const su::CommandResult& r) {
    return !r.ok() && r.error().message == su::kUpdateUnavailable;
  }
  // Only valid for an answer that is an offer; a null answer has no id and at() throws.
  static std::uint64_t id_of(const su::CommandResult& r) { return r.value().at("id").get<std::uint64_t>(); }

  ReleaseServer server;
  FakeEngine engine;
  TestPool pool;
  TempDir data;
  TestKey key;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Must stay above installer, whose initializer takes this pointer. Kill and install write to the
  // same list, which makes their order testable.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>(log);
  bool kill_fails = false;
  std::unique_ptr<su::UpdaterContext> app;
};

}  // namespace updater_test
