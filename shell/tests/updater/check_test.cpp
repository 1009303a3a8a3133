// Checking the release feed, validating its offer and keeping offers under
// numeric ids; the cached check that the candidate reuses; closing offers.
#include "commands_fixture.hpp"

namespace {

using namespace updater_test;
namespace su = sunset_updater;

// The window label is compared before anything else happens, so a refused caller causes no engine
// request, no feed request and no change to the registered offers.
TEST_F(Commands, OnlyTheSettingsAndUpdateWindowsMayCall) {
  publish("1.7.0", "package");
  ASSERT_TRUE(check());
  // The check above has already fetched the feed, so the logs are emptied here and whatever they
  // hold after the loop was caused by a refused call.
  engine.clear_requests();
  server.clear_requests();

  // Labels must match exactly: "Main" differs from "main" only in case and "popup-update " from
  // "popup-update" only by a trailing space, yet both are refused, as is the empty label.
  for (const char* label : {"hud", "recording-control", "popup-eula", "Main", "popup-update ", ""}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(unavailable(su::sunset_update_check(*app, label, true)));
    EXPECT_TRUE(unavailable(su::sunset_update_candidate(*app, label, true, "1.7.0")));
    EXPECT_TRUE(unavailable(su::sunset_update_close(*app, label, 1)));
    EXPECT_TRUE(unavailable(su::sunset_update_download(*app, label, 1, {})));
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, label, 1)));
    EXPECT_TRUE(unavailable(su::sunset_update_accept_terms(*app, label, 1, "00")));
  }
  EXPECT_TRUE(engine.requests().empty());
  EXPECT_TRUE(server.requests().empty());
  // Nothing was consumed: offer 1 is still there and the next id is 2.
  auto again = candidate("1.7.0");
  ASSERT_TRUE(again);
  EXPECT_EQ(id_of(again), 2u);
  EXPECT_TRUE(su::sunset_update_close(*app, "main", 1));
}

TEST_F(Commands, RegistersANewerReleaseAsAnOffer) {
  publish("1.7.0", "package");
  auto first = check();
  ASSERT_TRUE(first);
  // The dump is compared as text, so the order of the members is part of the expectation, and
  // migration has to be present as null rather than left out.
  EXPECT_EQ(first->dump(),
            R"({"id":1,"version":"1.7.0","body":"Fixes","available":true,"channel":"maintenance","migration":null})");
  // A second check of the same version is not merged with the first: 1.7.0 is registered again
  // under its own id, and a check that is not manual does this just like a manual one.
  auto second = check(false);
  ASSERT_TRUE(second);
  EXPECT_EQ(id_of(second), 2u);

  // With nullopt the feed has no notes member at all; the offer must still carry body, as null.
  publish("1.7.1", "package", std::nullopt);
  auto no_notes = check();
  ASSERT_TRUE(no_notes);
  EXPECT_EQ(no_notes->dump(),
            R"({"id":3,"version":"1.7.1","body":null,"available":true,"channel":"maintenance","migration":null})");
  // Three checks made three feed requests, so a check asks the server again even while an earlier
  // result is cached.
  EXPECT_EQ(server.request_count("/latest.json"), 3u);
  EXPECT_EQ(server.request_count(kPackagePath), 0u);  // the check never fetches the package
}

// Finding nothing newer is a success that holds JSON null, which callers must tell apart from the
// update-unavailable error given for a feed that cannot be used.
TEST_F(Commands, NoNewerReleaseAnswersNull) {
  struct Case {
    const char* name;
    std::function<void()> serve;
  };
  // The fixture runs as 1.6.2, so 1.6.2 and 1.5.9 are not newer. The last case fixes the order of
  // the steps: the version is compared before the platform entry is looked up, so 1.6.2 without an
  // entry for this platform answers null, while 1.7.0 without one is an error in the next test.
  const Case cases[] = {
      {"status 204", [&] { server.serve_feed("", 204); }},
      {"the running version", [&] { publish("1.6.2", "package"); }},
      {"an older version", [&] { publish("1.5.9", "package"); }},
      {"the running version, for another platform only",
       [&] { server.serve_feed(R"({"version":"1.6.2","platforms":{"other-os":{"url":"u","signature":"s"}}})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto r = check();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    // A check that answers null leaves nothing for a candidate to reuse, not even for a version
    // the feed has just named.
    EXPECT_TRUE(unavailable(candidate("1.6.2")));
    EXPECT_TRUE(unavailable(candidate("1.5.9")));
  }
}

TEST_F(Commands, RefusesFeedsAndReleasesItMayNotOffer) {
  const std::string pkg = server.url(kPackagePath);
  // The cases share this genuine signature and mostly the same valid address, so that a refusal
  // comes from the one thing a case changes.
  const std::string sig = key.sign_b64(bytes_of("package"));
  std::string doubled = feed("1.7.0", pkg, sig);
  // Position 1 is just after the opening brace, so the text names 1.8.0 first and 1.7.0 later.
  // Both are newer than 1.6.2, so a parser that quietly kept either one would produce an offer;
  // only noticing the repeated member refuses the feed.
  doubled.insert(1, R"("version":"1.8.0",)");
  struct Case {
    const char* name;
    std::string version;  // what a candidate would ask for
    std::function<void()> serve;
  };
  const Case cases[] = {
      {"major version 2", "2.0.0", [&] { server.serve_feed(feed("2.0.0", pkg, sig)); }},
      {"pre-release", "1.7.0-beta.1", [&] { server.serve_feed(feed("1.7.0-beta.1", pkg, sig)); }},
      {"build metadata", "1.7.0+5", [&] { server.serve_feed(feed("1.7.0+5", pkg, sig)); }},
      {"leading v", "v1.7.0", [&] { server.serve_feed(feed("v1.7.0", pkg, sig)); }},
      {"plain http package", "1.7.0", [&] { server.serve_feed(feed("1.7.0", "http://releases.test/p.bin", sig)); }},
      {"opensource path", "1.7.0",
       [&] { server.serve_feed(feed("1.7.0", server.url("/opensource/p.bin"), sig)); }},
      {"another host", "1.7.0", [&] { server.serve_feed(feed("1.7.0", "https://example.org/p.bin", sig)); }},
      {"redirect", "1.7.0",
       [&] {
         server.on_get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("https://releases.test/other.json");
         });
       }},
      {"status 500", "1.7.0", [&] { server.serve_feed(feed("1.7.0", pkg, sig), 500); }},
      {"not JSON", "1.7.0", [&] { server.serve_feed("<html>", 200); }},
      {"no entry for this platform", "1.7.0",
       [&] { server.serve_feed(R"({"version":"1.7.0","platforms":{"other-os":{"url":"u","signature":"s"}}})"); }},
      {"bad pub_date", "1.7.0",
       [&] {
         // The regular feed is parsed and changed in one member, so the document stays valid JSON
         // and only the date is unusable.
         auto doc = nlohmann::json::parse(feed("1.7.0", pkg, sig));
         doc["pub_date"] = "yesterday";
         server.serve_feed(doc.dump());
       }},
      {"member given twice", "1.8.0", [&] { server.serve_feed(doubled); }},
      {"feed over 1 MiB", "1.7.0",
       [&] {
         auto doc = nlohmann::json::parse(feed("1.7.0", pkg, sig));
         // The notes alone are 1,048,577 characters, one more than 1 MiB, so the document exceeds
         // the limit whatever the other members add.
         doc["notes"] = std::string((1 << 20) + 1, 'n');
         server.serve_feed(doc.dump());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    EXPECT_TRUE(unavailable(check()));
    EXPECT_TRUE(unavailable(candidate(c.version)));  // nothing was cached
  }
  // Nothing was registered either: the first good offer gets the first id.
  publish("1.7.0", "package");
  auto good = check();
  ASSERT_TRUE(good);
  // The 14 cases made 28 refused calls without spending an id. That differs from a full registry,
  // where a refused registration does use one up.
  EXPECT_EQ(id_of(good), 1u);
}

TEST_F(Commands, OpensourceChannelIsRefusedBeforeAnyRequest) {
  publish("1.7.0", "package");
  ASSERT_TRUE(check());  // fills the maintenance slot
  server.clear_requests();
  engine.clear_requests();
  EXPECT_TRUE(unavailable(check(true, su::UpdateChannel::opensource)));
  // The maintenance slot holds exactly this version, so the call would succeed if the two channels
  // shared a slot.
  EXPECT_TRUE(unavailable(candidate("1.7.0", su::UpdateChannel::opensource)));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(engine.requests().empty());
  EXPECT_TRUE(candidate("1.7.0"));  // the maintenance slot is untouched
}

TEST_F(Commands, CandidateReusesTheCheckForHalfAnHour) {
  publish("1.7.0", "package");
  ASSERT_TRUE(check());
  server.clear_requests();

  // The check itself registered id 1. The candidate does not hand that offer out again but
  // registers a second one from the cached result, without a request to the server.
  auto offer = candidate("1.7.0");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->dump(),
            R"({"id":2,"version":"1.7.0","body":"Fixes","available":true,"channel":"maintenance","migration":null})");
  EXPECT_TRUE(unavailable(candidate("1.7.1")));  // another version: the slot stays
  // This is one millisecond short of 1800 s. The next id is 3, so the refused request for 1.7.1
  // spent none.
  clock->advance(std::chrono::milliseconds(1'799'999));
  auto late = candidate("1.7.0");
  ASSERT_TRUE(late);
  EXPECT_EQ(id_of(late), 3u);
  EXPECT_TRUE(server.requests().empty());

  // The limit is exclusive: an age of exactly 1,800,000 ms is too old. The age counts from the
  // check, and the two candidates served since then did not renew it.
  clock->advance(std::chrono::milliseconds(1));  // 1800 s after the check
  EXPECT_TRUE(unavailable(candidate("1.7.0")));
  // Going back 10 s makes the age 1790 s, which would be accepted if the expired entry were still
  // stored.
  clock->advance(-std::chrono::seconds(10));  // the slot was emptied, not just aged
  EXPECT_TRUE(unavailable(candidate("1.7.0")));

  // A check that finds nothing leaves the slot empty.
  ASSERT_TRUE(check());
  // The slot was filled again just before, so the refusal below shows that the 204 answer cleared
  // it.
  server.serve_feed("", 204);
  ASSERT_TRUE(check()->is_null());
  EXPECT_TRUE(unavailable(candidate("1.7.0")));
}

TEST_F(Commands, AFullRegistryKeepsTheCheckForLater) {
  publish("1.7.0", "package");
  // The registry is filled to its limit of eight, using ids 1 to 8 in order.
  for (std::uint64_t id = 1; id <= su::kMaxOffers; ++id) {
    auto r = check();
    ASSERT_TRUE(r);
    EXPECT_EQ(id_of(r), id);
  }
  EXPECT_TRUE(unavailable(check()));  // spends id 9
  EXPECT_TRUE(unavailable(candidate("1.7.0")));  // spends id 10
  server.clear_requests();

  // Closing offer 4 frees a place but not its number. Ids only grow, and with 9 and 10 spent on
  // the two refusals the next offer gets 11.
  ASSERT_TRUE(su::sunset_update_close(*app, "main", 4));
  auto r = candidate("1.7.0");
  ASSERT_TRUE(r);
  EXPECT_EQ(id_of(r), 11u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Commands, CloseAnswersNullForAnyIdAndDropsTheOffer) {
  publish("1.7.0", "package");
  auto offer = check();
  ASSERT_TRUE(offer);
  // The ids are a live offer, the same offer once it is closed, and one that was never given out.
  // Closing is therefore repeatable and does not reveal whether the offer existed.
  for (std::uint64_t id : {id_of(offer), id_of(offer), std::uint64_t{42}}) {
    auto r = su::sunset_update_close(*app, "popup-update", id);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
  }
  std::vector<nlohmann::json> events;
  // Downloading a closed offer fails at the lookup, before an event is sent or the package is
  // requested.
  EXPECT_TRUE(unavailable(su::sunset_update_download(*app, "main", id_of(offer), [&](const nlohmann::json& m) {
    events.push_back(m);
  })));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.request_count(kPackagePath), 0u);
}

TEST_F(Commands, ABrokenLockStaysBroken) {
  publish("1.7.0", "package");
  auto offer = check();
  ASSERT_TRUE(offer);
  // The exception leaves with() and reaches the caller, but the lock remembers it: later commands
  // that need the registry answer update-unavailable instead of working on state that may be half
  // changed.
  EXPECT_THROW(app->updates.with([](auto&) { throw std::runtime_error("failed while holding the lock"); }),
               std::runtime_error);
  // Close normally answers null for any id, so an error here can only come from the broken lock.
  EXPECT_TRUE(unavailable(su::sunset_update_close(*app, "main", id_of(offer))));
  EXPECT_TRUE(unavailable(check()));
  EXPECT_TRUE(unavailable(candidate("1.7.0")));
  EXPECT_TRUE(unavailable(su::sunset_update_download(*app, "main", id_of(offer), {})));
  EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id_of(offer))));

  // The cached check has a lock of its own, which is broken separately here; until now only the
  // registry was affected.
  EXPECT_THROW(app->checked.with([](auto&) { throw std::runtime_error("failed"); }), std::runtime_error);
  server.clear_requests();
  EXPECT_TRUE(unavailable(check()));
  EXPECT_TRUE(server.requests().empty());  // refused at the cache, before the feed
}

TEST(DownloadUrl, OnlyPlainHttpsAddressesOnTheReleaseHost) {
  const char* host = "releases.example.com";
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme and host ignore case, and port 443 may be written out, but an empty port is
  // refused. The opensource rule looks only at the start of the path, so "/x/opensource/a" passes,
  // while dot segments are refused outright because "/a/../opensource/" would resolve to the
  // forbidden prefix. Text before an "@" is user information, which makes evil.example the real
  // host in that case.
  const Case cases[] = {
      {"https://releases.example.com/talvenquirrel/1.7.0/setup.bin", true},
      {"https://releases.example.com:443/setup.bin", true},
      {"HTTPS://RELEASES.Example.COM/setup.bin", true},
      {"https://releases.example.com", true},
      {"https://releases.example.com/opensource", true},       // shorter than "/opensource/"
      {"https://releases.example.com/x/opensource/a", true},
      {"https://releases.example.com:8443/setup.bin", false},
      {"https://releases.example.com:/setup.bin", false},
      {"https://releases.example.com/setup.bin?x=1", false},
      {"https://releases.example.com/setup.bin?", false},
      {"https://releases.example.com/setup.bin#f", false},
      {"https://releases.example.com/set%20up.bin", false},
      {"https://user@releases.example.com/setup.bin", false},
      {"https://user:pw@releases.example.com/setup.bin", false},
      {"https://releases.example.com@evil.example/setup.bin", false},
      {"http://releases.example.com/setup.bin", false},
      {"ftp://releases.example.com/setup.bin", false},
      {"https://evil.example/setup.bin", false},
      {"https://releases.example.com.evil.example/setup.bin", false},
      {"https://releases.example.com./setup.bin", false},
      {"https://releases.example.com/opensource/setup.bin", false},
      {"https://releases.example.com/a/../opensource/setup.bin", false},
      {"https://releases.example.com/./setup.bin", false},
      {"https://releases.example.com\\setup.bin", false},
      {"https://releases.example.com/set up.bin", false},
      {" https://releases.example.com/setup.bin", false},
      {"https://releases.example.com/setup\xC3\xA9.bin", false},
      {"https://[::1]/setup.bin", false},
      {"releases.example.com/setup.bin", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(su::download_url_allowed(host, su::UpdateChannel::maintenance, c.url), c.allowed) << c.url;
  }
}

TEST(ChannelArgument, AbsentOrNullMeansMaintenance) {
  // A null pointer stands for an argument that was not passed and a pointer to null_value for one
  // passed as JSON null; the two are told apart here because both must select maintenance.
  const nlohmann::json null_value = nullptr, maintenance = "maintenance", opensource = "opensource",
                       other = "Maintenance", number = 1;
  EXPECT_EQ(su::channel_from_argument(nullptr), su::UpdateChannel::maintenance);
  EXPECT_EQ(su::channel_from_argument(&null_value), su::UpdateChannel::maintenance);
  EXPECT_EQ(su::channel_from_argument(&maintenance), su::UpdateChannel::maintenance);
  EXPECT_EQ(su::channel_from_argument(&opensource), su::UpdateChannel::opensource);
  // A wrong case or a wrong JSON type yields no channel instead of falling back to maintenance.
  EXPECT_FALSE(su::channel_from_argument(&other));
  EXPECT_FALSE(su::channel_from_argument(&number));
}

}  // namespace
