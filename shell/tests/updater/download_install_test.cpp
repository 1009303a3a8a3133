// Downloading an offer's package with progress events, installing it after
// the engine has been stopped, and the terms command.
#include <random>

#include "commands_fixture.hpp"

namespace {

using namespace updater_test;
namespace su = sunset_updater;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string random_package(std::size_t size) {
  std::mt19937 gen(7);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

class Download : public Commands {
 protected:
  // Records the events of one download, thread-safe.
  struct Events {
    std::mutex mutex;
    std::vector<nlohmann::json> list;
    // The returned callback keeps a pointer to this object, so the Events must outlive the
    // download it is passed to.
    su::EventChannel channel() {
      return [this](const nlohmann::json& m) {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(m);
      };
    }
    // Copies the names under the lock, so a test can go through the result without holding it.
    std::vector<std::string> names() {
      std::lock_guard<std::mutex> lock(mutex);
      std::vector<std::string> out;
      for (const auto& m : list) out.push_back(m.at("event"));
      return out;
    }
    // Adds up the chunk lengths; for a complete transfer the sum must equal the size of the body,
    // however it was split.
    std::uint64_t progress_bytes() {
      std::lock_guard<std::mutex> lock(mutex);
      std::uint64_t sum = 0;
      for (const auto& m : list) {
        if (m.at("event") == "Progress") sum += m.at("data").at("chunkLength").get<std::uint64_t>();
      }
      return sum;
    }
  };

  // Uses EXPECT because ASSERT needs a function that returns void. After a failed check it returns
  // 0, which is no offer's id since ids start at 1.
  std::uint64_t offer() {
    auto r = check();
    EXPECT_TRUE(r);
    return r ? id_of(r) : 0;
  }
};

TEST_F(Download, ReportsProgressInOrderAndKeepsTheVerifiedPackage) {
  const std::string package = random_package(300'000);
  publish("1.7.0", package);
  const auto id = offer();
  Events events;
  auto r = su::sunset_update_download(*app, "popup-update", id, events.channel());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());

  auto names = events.names();
  // The shortest valid sequence is Started, one Progress and Finished.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "Started");
  EXPECT_EQ(names.back(), "Finished");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Started"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Finished"), 1);
  // Apart from the first and last event everything is Progress, hence the size minus two.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Progress"), static_cast<long>(names.size() - 2));
  EXPECT_EQ(events.list.front().dump(), R"({"data":{"contentLength":300000},"event":"Started"})");
  // The second event is the first Progress, and chunkLength is the only member of its data.
  EXPECT_EQ(events.list[1].at("data").size(), 1u);
  EXPECT_EQ(events.list.back().dump(), R"({"event":"Finished"})");
  EXPECT_EQ(events.progress_bytes(), package.size());

  // The stored bytes are exactly what the installer receives.
  ASSERT_TRUE(su::sunset_update_install(*app, "main", id));
  // The download does not install by itself: the installer gets the package only with the install
  // call, under the id that was downloaded.
  ASSERT_EQ(installer->installed.size(), 1u);
  EXPECT_EQ(installer->installed[0], bytes_of(package));
}

TEST_F(Download, APackageWithoutLengthStartsWithNull) {
  const std::string package = random_package(50'000);
  // A chunked response carries no Content-Length, so the total is unknown when Started is sent and
  // is reported as null instead of 0.
  server.serve_package_chunked(kPackagePath, package, 1000);
  server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
  const auto id = offer();
  Events events;
  ASSERT_TRUE(su::sunset_update_download(*app, "main", id, events.channel()));
  EXPECT_EQ(events.list.front().dump(), R"({"data":{"contentLength":null},"event":"Started"})");
  EXPECT_EQ(events.progress_bytes(), package.size());
  EXPECT_EQ(events.names().back(), "Finished");
}

TEST_F(Download, ALengthThatDoesNotParseIsAnUnknownLength) {
  // Whatever the header says, the whole body is read; only a plain unsigned
  // decimal (one leading "+" allowed) is passed on as the length.
  const std::string package = random_package(40'000);
  struct Case {
    const char* header;
    nlohmann::json reported;
  };
  // "12a" and "40000 1" begin with digits, so a parser that stops at the first bad character would
  // report 12 or 40000; the whole text has to be a number. The long row of nines does not fit in
  // 64 bits and counts as unknown too, not as a clipped value.
  const Case cases[] = {
      {"-1", nullptr},          {"+", nullptr},         {"", nullptr},
      {"12a", nullptr},         {"0x10", nullptr},      {"99999999999999999999999", nullptr},
      {"40000 1", nullptr},     {"+40000", 40000},      {"40000", 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Content-Length: \"") + c.header + "\"");
    server.serve_package_with_length(kPackagePath, package, c.header);
    server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
    const auto id = offer();
    Events events;
    const auto r = su::sunset_update_download(*app, "popup-update", id, events.channel());
    EXPECT_TRUE(r) << "the download failed";
    // The failure is already recorded; going on would call front() on an empty list.
    if (!r || events.list.empty()) continue;
    EXPECT_EQ(events.list.front().at("data").at("contentLength"), c.reported);
    EXPECT_EQ(events.progress_bytes(), package.size());
    EXPECT_EQ(events.names().back(), "Finished");
    // A finished download leaves its offer registered. There are nine cases and room for eight
    // offers, so without this close the ninth check would be refused.
    ASSERT_TRUE(su::sunset_update_close(*app, "popup-update", id));
  }
}

TEST_F(Download, ABodyShorterThanItsLengthIsRefused) {
  const std::string package = random_package(30'000);
  // The header promises 30,000 bytes and the body ends after 20,000. The signature belongs to the
  // full package, so nothing but the cut is wrong.
  server.serve_package_with_length(kPackagePath, package.substr(0, 20'000), "30000");
  server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
  const auto id = offer();
  Events events;
  EXPECT_TRUE(unavailable(su::sunset_update_download(*app, "popup-update", id, events.channel())));
  EXPECT_NE(events.names().back(), "Finished");
}

TEST_F(Download, RefusedPackagesAreNeverKeptOrInstalled) {
  const std::string package = random_package(20'000);
  // A second, independent key pair; the updater is configured only with the public half of the
  // fixture's key.
  TestKey stranger;
  struct Case {
    const char* name;
    std::function<void()> serve;
    bool body_sent;  // Started/Progress may have been sent
  };
  // The first three cases deliver a full body that fails verification, so progress may already
  // have been reported. The empty body sends no event, which means Started waits for body bytes
  // and not just for the response headers.
  const Case cases[] = {
      {"signature of other bytes",
       [&] {
         server.serve_package(kPackagePath, package);
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of("other"))));
       },
       true},
      {"signed with another key",
       [&] {
         server.serve_package(kPackagePath, package);
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), stranger.sign_b64(bytes_of(package))));
       },
       true},
      {"signature not minisign",
       [&] {
         server.serve_package(kPackagePath, package);
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), "c2lnbmF0dXJl"));
       },
       true},
      {"empty body, signature of the real package",
       [&] {
         server.serve_package(kPackagePath, "");
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
       },
       false},
      {"redirect from the release server",
       [&] {
         server.on_get(kPackagePath, [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("https://releases.test/elsewhere.bin");
         });
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
       },
       false},
      {"status 404",
       [&] {
         server.on_get(kPackagePath, [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
         server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // The check succeeds in all six cases, even with a malformed signature: signatures are
    // verified only once the package has been downloaded.
    const auto id = offer();
    Events events;
    EXPECT_TRUE(unavailable(su::sunset_update_download(*app, "main", id, events.channel())));
    auto names = events.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Finished"), 0);
    if (!c.body_sent) {
      EXPECT_TRUE(names.empty());
    }
    // Nothing was kept: installing the offer fails before the engine is asked to stop.
    engine.clear_requests();
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
    // These are the gate's three questions in their fixed order. No shutdown request follows, so
    // the missing package is noticed after the gate and before the engine is touched.
    EXPECT_EQ(engine.requests(), std::vector<std::string>({"GET eula/status", "GET config", "GET lockdown/status"}));
  }
  EXPECT_TRUE(installer->installed.empty());
  // The log is shared by kill and install, so an empty one means that neither was called in any
  // case.
  EXPECT_TRUE(log->empty());
}

TEST_F(Download, AnOfferClosedDuringTheTransferKeepsNothing) {
  const std::string package = random_package(200'000);
  server.serve_package_stalled(kPackagePath, package);
  server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
  const auto id = offer();
  Events events;
  // The initial message differs from the update-unavailable text, so the check after the join
  // fails if the thread never stored a result.
  su::CommandResult result = platform::Error("not run");
  std::thread download([&] { result = su::sunset_update_download(*app, "main", id, events.channel()); });
  ASSERT_TRUE(server.wait_until_stalled(std::chrono::seconds(10)));
  // The close has to get through while the transfer is held up. If the download kept the registry
  // locked meanwhile, this call would wait for a release that only comes after it.
  ASSERT_TRUE(su::sunset_update_close(*app, "main", id));
  server.release();
  download.join();
  EXPECT_TRUE(unavailable(result));
  auto names = events.names();
  // Finished is sent only once the package is stored with its offer. Here the offer is gone by
  // then, so the verified bytes are dropped and the command fails.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Finished"), 0);
  EXPECT_EQ(events.progress_bytes(), package.size());  // the whole body arrived and verified
  EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
}

TEST_F(Download, TheGateIsAskedBeforeTheDownload) {
  publish("1.7.0", random_package(1000));
  const auto id = offer();
  // Lockdown is switched on after the check has passed, so the refusal shows that the gate is
  // asked anew for the download and its earlier answer is not reused.
  engine.set("lockdown/status", {200, R"({"enabled":true,"managed":false})"});
  Events events;
  EXPECT_TRUE(unavailable(su::sunset_update_download(*app, "main", id, events.channel())));
  EXPECT_EQ(server.request_count(kPackagePath), 0u);
  EXPECT_TRUE(events.names().empty());
}

class Install : public Download {
 protected:
  // Returns an offer whose package is stored and ready to install. The download gets an empty
  // event channel, which is allowed, and the engine log is cleared so that it holds only what the
  // install sends.
  std::uint64_t downloaded_offer(const std::string& package) {
    publish("1.7.0", package);
    const auto id = offer();
    EXPECT_TRUE(su::sunset_update_download(*app, "main", id, {}));
    engine.clear_requests();
    return id;
  }
  // Keeps only the requests that belong to stopping the engine and leaves out the gate's
  // questions, which come first.
  std::vector<std::string> engine_stop_requests() {
    std::vector<std::string> out;
    for (const auto& r : engine.requests()) {
      if (r == "POST shutdown" || r == "GET health") out.push_back(r);
    }
    return out;
  }
};

TEST_F(Install, StopsTheEngineBeforeStartingTheInstaller) {
  const std::string package = random_package(5000);
  const auto id = downloaded_offer(package);
  auto r = su::sunset_update_install(*app, "popup-update", id);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  // The engine went away after the shutdown request: one health request, no waiting.
  EXPECT_EQ(engine_stop_requests(), std::vector<std::string>({"POST shutdown", "GET health"}));
  EXPECT_EQ(clock->sleeps(), 0);
  // The kill happens even though the engine has already left on its own, and it comes before the
  // installer starts.
  EXPECT_EQ(*log, std::vector<std::string>({"kill", "install"}));
  EXPECT_EQ(installer->installed.at(0), bytes_of(package));

  // The offer is consumed.
  EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "popup-update", id)));
  // The refused second call did not reach the installer.
  EXPECT_EQ(installer->installed.size(), 1u);
}

TEST_F(Install, WaitsFiveSecondsForAnEngineThatStaysThenKillsIt) {
  const auto id = downloaded_offer(random_package(5000));
  engine.set_exit_on_shutdown(false);
  ASSERT_TRUE(su::sunset_update_install(*app, "main", id));
  auto requests = engine_stop_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "POST shutdown");
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET health"), 25);  // every 200 ms for 5 s
  // There is one sleep after each health request, 25 of 200 ms each, and no further request after
  // the last. The clock is the fixture's own, so the test does not really wait five seconds.
  EXPECT_EQ(clock->sleeps(), 25);
  EXPECT_EQ(*log, std::vector<std::string>({"kill", "install"}));
}

// The blocks share one fixture, so each has to undo its switches and clear the log before the next
// one starts.
TEST_F(Install, EveryFailureAnswersUpdateUnavailable) {
  {
    SCOPED_TRACE("never downloaded: consumed without stopping the engine");
    publish("1.7.0", "package");
    const auto id = offer();
    engine.clear_requests();
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
    EXPECT_TRUE(engine_stop_requests().empty());
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
  }
  {
    SCOPED_TRACE("gate refuses: the offer stays");
    const auto id = downloaded_offer("package");
    // A gate refusal comes before the offer is taken out of the registry, so once the engine is
    // ready again the same id installs without another download.
    engine.set("eula/status", {200, R"({"state":"reacknowledge"})"});
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
    engine.set_ready();
    EXPECT_TRUE(su::sunset_update_install(*app, "main", id));
    log->clear();
  }
  {
    SCOPED_TRACE("no engine record to stop");
    const auto id = downloaded_offer("package");
    kill_fails = true;
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
    // When the kill reports an error the installer must not start, because the engine could still
    // be running.
    EXPECT_EQ(*log, std::vector<std::string>({"kill"}));
    kill_fails = false;
    log->clear();
  }
  {
    SCOPED_TRACE("installer fails");
    const auto id = downloaded_offer("package");
    installer->fail = true;
    EXPECT_TRUE(unavailable(su::sunset_update_install(*app, "main", id)));
    // The installer was reached, so its own error is turned into the same message as the other
    // failures.
    EXPECT_EQ(*log, std::vector<std::string>({"kill", "install"}));
  }
}

TEST_F(Commands, AcceptingTermsNeverSucceedsAndLeavesOffersAlone) {
  publish("1.7.0", "package");
  auto offer = check();
  ASSERT_TRUE(offer);
  const auto id = id_of(offer);
  engine.clear_requests();
  // The job count is taken after the check, which lets the end of the test show that none of the
  // 52 calls below queued work on the blocking pool.
  const int jobs = pool.jobs();

  EXPECT_TRUE(unavailable(su::sunset_update_accept_terms(*app, "hud", id, "abc")));
  // A refused call must not leave the flag set, or every later call would be taken for a
  // concurrent one.
  EXPECT_FALSE(app->accept_terms_in_progress.load());

  // Held by another call: refused at once, and the flag stays with its holder.
  app->accept_terms_in_progress = true;
  EXPECT_TRUE(unavailable(su::sunset_update_accept_terms(*app, "main", id, "abc")));
  EXPECT_TRUE(app->accept_terms_in_progress.load());
  app->accept_terms_in_progress = false;

  std::vector<std::thread> calls;
  std::atomic<int> refused{0};
  // The threads race for the flag, so some calls may find it held and others may take it. Both
  // paths must end in the same refusal, and the flag must be clear once all have finished.
  for (int i = 0; i < 50; ++i) {
    calls.emplace_back([&] {
      if (unavailable(su::sunset_update_accept_terms(*app, "popup-update", id, "abc"))) refused.fetch_add(1);
    });
  }
  for (auto& t : calls) t.join();
  EXPECT_EQ(refused.load(), 50);
  EXPECT_FALSE(app->accept_terms_in_progress.load());
  EXPECT_TRUE(engine.requests().empty());  // the opensource gate asks no one
  EXPECT_EQ(pool.jobs(), jobs);

  // The offer is as it was.
  EXPECT_TRUE(su::sunset_update_download(*app, "main", id, {}));
  // Installing needs both the offer and its stored package, so success here shows that the calls
  // above neither consumed nor changed it.
  EXPECT_TRUE(su::sunset_update_install(*app, "main", id));
}

}  // namespace
