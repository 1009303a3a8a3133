// The update gate: channel, sunset policy, the engine's three status replies
// and the opt-out file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "sunset_updater/internal.hpp"
#include "support/support.hpp"

namespace su = sunset_updater;
using updater_test::utc;

namespace {

using Requests = std::vector<std::string>;
// The tests compare the engine's request log with this list as a whole, so order and number both
// count: a repeated, missing or swapped request fails just as a wrong path does.
const Requests kAllThree = {"GET eula/status", "GET config", "GET lockdown/status"};

// Each test gets a new instance, and so its own engine, pool, clock and temporary folder. Unless a
// test changes something, the engine is ready, the time is 2026-06-01T00:00:00Z and there is no
// opt-out file.
class Gate : public ::testing::Test {
 protected:
  Gate() {
    engine.set_ready();
    clock->set_utc(utc("2026-06-01T00:00:00Z"));
  }

  std::unique_ptr<su::UpdaterContext> context(std::string policy = su::built_in_sunset_policy()) {
    su::Settings s = su::default_settings({}, "1.6.2");
    s.engine_api = engine.api();
    s.sunset_policy = std::move(policy);
    // Reads the member at the time of the call instead of copying it now, so a test can change
    // data_dir after the context is built and the next gate run sees the new value.
    s.data_dir = [this] { return data_dir; };
    su::Services v;
    v.blocking = pool.pool();
    v.clock = clock;
    return std::make_unique<su::UpdaterContext>(std::move(s), std::move(v));
  }

  void write_opt_out(std::string_view text) { data.write("update-opt-out.json", text); }

  updater_test::FakeEngine engine;
  updater_test::TestPool pool;
  std::shared_ptr<updater_test::FakeClock> clock = std::make_shared<updater_test::FakeClock>();
  updater_test::TempDir data;
  // Has to stay below data, because members are initialised in the order of declaration and this
  // one takes its value from data.path(). An empty optional stands for having no data directory.
  std::optional<std::filesystem::path> data_dir = data.path();
};

TEST_F(Gate, AsksTheEngineInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(updater_test::FakeEngine&)> setup;
    su::UpdateChannel channel;
    bool passes;
    Requests requests;
    // Jobs this row adds to the blocking pool. Zero for the opensource channel shows that it is
    // refused before work is handed over.
    int jobs;
  };
  // A bad status ends the questions at once, while a bad body under status 200 is judged only
  // after all three replies: 404 on eula/status leaves one request, but "first_run" there leaves
  // three. The 500 row carries a body that would pass, so the status alone must refuse it.
  const Case cases[] = {
      {"engine ready", [](auto&) {}, su::UpdateChannel::maintenance, true, kAllThree, 1},
      {"opensource channel: no job, no request", [](auto&) {}, su::UpdateChannel::opensource, false, {}, 0},
      {"config answers 500", [](auto& e) { e.set("config", {500, R"({"setup_completed":true})"}); },
       su::UpdateChannel::maintenance, false, {"GET eula/status", "GET config"}, 1},
      {"eula/status answers 404", [](auto& e) { e.set("eula/status", {404, "{}"}); }, su::UpdateChannel::maintenance,
       false, {"GET eula/status"}, 1},
      {"agreement not accepted: all three asked, then refused",
       [](auto& e) { e.set("eula/status", {200, R"({"state":"first_run"})"}); }, su::UpdateChannel::maintenance,
       false, kAllThree, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is shared by all rows, so the replies and the request log of the previous row are
    // put back before this row's setup runs.
    engine.set_ready();
    engine.clear_requests();
    c.setup(engine);
    auto app = context();
    // The pool's counter runs on through the rows, so only the difference is compared.
    const int jobs_before = pool.jobs();
    EXPECT_EQ(su::run_update_gate(*app, true, c.channel), c.passes);
    EXPECT_EQ(engine.requests(), c.requests);
    EXPECT_EQ(pool.jobs() - jobs_before, c.jobs);
  }
}

TEST_F(Gate, RefusesWhenTheEngineIsNotRunning) {
  // A loopback port with nothing listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick a free one. getsockname then reads it back, and the
  // socket is closed without ever listening, so a connection to that port is refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  auto app = context();
  // The address is replaced after the context is built, so the gate has to read it from the
  // settings when it runs. ntohs is needed because sin_port is in network byte order.
  app->settings.engine_api = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/";
  EXPECT_FALSE(su::run_update_gate(*app, true, su::UpdateChannel::maintenance));
}

TEST_F(Gate, TestsEachReplyStrictly) {
  struct Case {
    const char* path;
    const char* body;
  };
  // Each body is sent with status 200, so only its content can cause the refusal. Types are not
  // converted (0 is not false, "true" is not true), both lockdown members must be present, and a
  // repeated key is refused even though a parser that keeps the last value would read "ready".
  const Case refused[] = {
      {"config", R"({"setup_completed":"true"})"},
      {"config", R"({"setup_completed":1})"},
      {"config", R"({})"},
      {"lockdown/status", R"({"enabled":false})"},
      {"lockdown/status", R"({"enabled":0,"managed":false})"},
      {"lockdown/status", R"({"enabled":false,"managed":true})"},
      {"lockdown/status", R"({"enabled":true,"managed":false})"},
      {"eula/status", R"({"state":null})"},
      {"eula/status", R"({"status":"ready","accepted":true})"},
      {"eula/status", R"(["ready"])"},
      {"eula/status", R"({"state":"ready"} trailing)"},
      {"eula/status", R"({"state":"first_run","state":"ready"})"},
      {"eula/status", "\xEF\xBB\xBF{\"state\":\"ready\"}"},
      {"eula/status", ""},
  };
  auto app = context();
  // Shows that the ready engine passes first. Without this, a gate that refuses everything would
  // satisfy the whole loop below.
  ASSERT_TRUE(su::update_gate(*app, true));
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    // Restores the other two replies, so the one set on the next line is the only bad one.
    engine.set_ready();
    engine.set(c.path, {200, c.body});
    EXPECT_FALSE(su::update_gate(*app, true));
  }
}

TEST_F(Gate, ReadsTheOptOutFile) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    bool opted_out;
  };
  // The clock stands at 2026-06-01T00:00:00Z. An opt-out holds while that is before expires_at, so
  // an equal time has expired. Offsets are applied first: 01:00 at +02:00 is 23:00Z the day
  // before, already past, while 23:30 at -01:00 is 00:30Z, still ahead. Content that cannot be
  // read strictly counts as an opt-out; the last four rows carry dates from 2020, so a lenient
  // reader would return false and fail here.
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"expires in the future", R"({"expires_at":"2026-06-02T00:00:00Z","reason":"x"})", true},
      {"expired", R"({"expires_at":"2026-05-31T23:59:59.5Z"})", false},
      {"expires now", R"({"expires_at":"2026-06-01T00:00:00Z"})", false},
      {"offset applied: past", R"({"expires_at":"2026-06-01T01:00:00+02:00"})", false},
      {"offset applied: future", R"({"expires_at":"2026-05-31T23:30:00-01:00"})", true},
      {"long past with offset", R"({"expires_at":"2020-01-01T00:00:00+02:00"})", false},
      {"empty file", "", true},
      {"empty object", "{}", true},
      {"expires_at null", R"({"expires_at":null})", true},
      {"date alone", R"({"expires_at":"2030-01-01"})", true},
      {"not a string", R"({"expires_at":1893456000})", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"expires_at\":\"2020-01-01T00:00:00Z\"}", true},
      {"not UTF-8", "{\"expires_at\":\"2020-01-01T00:00:00Z\",\"n\":\"\xFF\"}", true},
      {"given twice", R"({"expires_at":"2020-01-01T00:00:00Z","expires_at":"2020-01-02T00:00:00Z"})", true},
      {"an array", R"([{"expires_at":"2020-01-01T00:00:00Z"}])", true},
  };
  auto app = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row wrote; removing a file that does not exist is no error.
    std::filesystem::remove(data.path() / "update-opt-out.json");
    if (c.content) write_opt_out(*c.content);
    EXPECT_EQ(su::update_opted_out(app->settings, *clock), c.opted_out);
  }

  SCOPED_TRACE("the path names a folder");
  // The last row left a regular file under this name, and create_directory would fail on it.
  std::filesystem::remove(data.path() / "update-opt-out.json");
  std::filesystem::create_directory(data.path() / "update-opt-out.json");
  EXPECT_TRUE(su::update_opted_out(app->settings, *clock));
}

TEST_F(Gate, OnlyABoundedRegularFileIsReadAsTheOptOut) {
  // Anything else at the path is an opt-out answered at once: a pipe with no
  // writer, a device without end, or a file far larger than the object.
  const auto path = data.path() / "update-opt-out.json";
  const auto big = data.path() / "big.json";
  {
    std::ofstream out(big);
    // 2u << 20 is 2097152 spaces, followed by an expired opt-out. Leading blanks are valid JSON,
    // so reading the whole file would give false; the expected true comes from the size limit. The
    // inner scope closes the stream, so the data is on disk before it is read.
    out << std::string(2u << 20, ' ') << R"({"expires_at":"2020-01-01T00:00:00Z"})";
  }
  const auto good = data.path() / "good.json";
  {
    std::ofstream out(good);
    out << R"({"expires_at":"2020-01-01T00:00:00Z"})";
  }
  struct Case {
    const char* name;
    std::function<void()> make;
    bool opted_out;
  };
  // The last row is the counterpart to the others: a link is followed, and its small regular
  // target is read as usual, so links as such are not refused.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
      {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, true},
      {"more than a megabyte", [&] { std::filesystem::create_symlink(big, path); }, true},
      {"a link to a small regular file", [&] { std::filesystem::create_symlink(good, path); }, false},
  };
  auto app = context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link itself and not its target, so big.json and good.json stay in place for the
    // rows that use them.
    std::filesystem::remove(path);
    c.make();
    // Runs on another thread so that a blocked read can be noticed. The explicit launch policy
    // matters: a deferred call would not start until get(), and wait_for would never report it
    // ready.
    auto answer = std::async(std::launch::async, [&] { return su::update_opted_out(app->settings, *clock); });
    const bool answered = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The future's destructor waits for its thread, so leaving through the assertion below with
    // the read still stuck would hang the test program.
    if (!answered) {
      // Let a read stuck on the pipe finish before the test goes on.
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // The open fails when nobody is reading the pipe; O_NONBLOCK keeps it from waiting for a
      // reader.
      if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(answered) << "the opt-out read blocked";
    EXPECT_EQ(answer.get(), c.opted_out);
  }
}

TEST_F(Gate, ConsultsTheOptOutOnlyForScheduledChecks) {
  write_opt_out(R"({"expires_at":"2030-01-01T00:00:00Z"})");
  auto app = context();
  EXPECT_TRUE(su::run_update_gate(*app, true, su::UpdateChannel::maintenance));
  // The second argument is false for a scheduled check. Only then does the opt-out, valid until
  // 2030, refuse; the same file made no difference to the call above.
  EXPECT_FALSE(su::run_update_gate(*app, false, su::UpdateChannel::maintenance));

  // A missing folder on the way to the file is not an opt-out.
  data_dir = data.path() / "missing";
  EXPECT_TRUE(su::run_update_gate(*app, false, su::UpdateChannel::maintenance));

  // No data directory at all: scheduled checks are refused, the rest pass.
  data_dir.reset();
  EXPECT_FALSE(su::run_update_gate(*app, false, su::UpdateChannel::maintenance));
  EXPECT_TRUE(su::run_update_gate(*app, true, su::UpdateChannel::maintenance));
}

TEST_F(Gate, EmptyDataDirectoryVariableMeansTheWorkingDirectory) {
  const char* old = std::getenv("TALVENQUIRREL_DATA_DIR");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  auto cwd = std::filesystem::current_path();
  ::setenv("TALVENQUIRREL_DATA_DIR", "", 1);
  std::filesystem::current_path(data.path());

  su::Settings s = su::default_settings({}, "1.6.2");
  const bool before = su::update_opted_out(s, *clock);
  write_opt_out(R"({"expires_at":"2030-01-01T00:00:00Z"})");
  // The same settings object is asked twice with the file written in between, so the changed
  // answer can come only from the file in the current folder.
  const bool after = su::update_opted_out(s, *clock);

  // The working directory and the environment belong to the whole process, so both are put back
  // before the results are checked. A variable that was unset is unset again, because an empty
  // value has a meaning of its own.
  std::filesystem::current_path(cwd);
  if (saved) {
    ::setenv("TALVENQUIRREL_DATA_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TALVENQUIRREL_DATA_DIR");
  }
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

TEST(SunsetPolicy, AllowsUpdatesOnlyAsTheDocumentSays) {
  const std::string finite = R"({"mode":"finite","cutoff_utc":"2027-01-01T00:00:00Z","download_page":"x"})";
  struct Case {
    std::string policy;
    const char* now;
    bool allowed;
  };
  // The cutoff is exclusive: one nanosecond before it is allowed, the cutoff itself is not.
  // Customer mode needs cutoff_utc present and null. The rows with a malformed cutoff are asked in
  // 2020, long before 2027, so a parser that accepted fractions, offsets, lower case or 30
  // February would allow them and fail.
  const Case cases[] = {
      {su::built_in_sunset_policy(), "2099-01-01T00:00:00Z", true},
      {R"({"mode":"customer","cutoff_utc":null})", "2026-01-01T00:00:00Z", true},
      {R"({"mode":"customer","cutoff_utc":"2030-01-01T00:00:00Z"})", "2026-01-01T00:00:00Z", false},
      {R"({"mode":"customer"})", "2026-01-01T00:00:00Z", false},
      {finite, "2026-12-31T23:59:59.999999999Z", true},
      {finite, "2027-01-01T00:00:00Z", false},
      {finite, "2027-06-01T00:00:00Z", false},
      {R"({"mode":"finite","cutoff_utc":"2027-01-01T00:00:00.000Z"})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":"finite","cutoff_utc":"2027-01-01T00:00:00+00:00"})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":"finite","cutoff_utc":"2027-02-30T00:00:00Z"})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":"finite","cutoff_utc":"2027-01-01t00:00:00z"})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":"finite","cutoff_utc":null})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":"retired","cutoff_utc":null})", "2020-01-01T00:00:00Z", false},
      {R"({"mode":1,"cutoff_utc":null})", "2020-01-01T00:00:00Z", false},
      {R"({"cutoff_utc":null})", "2020-01-01T00:00:00Z", false},
      {"not json", "2020-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy + " at " + c.now);
    EXPECT_EQ(su::sunset_policy_allows_updates(utc(c.now), c.policy), c.allowed);
  }
}

TEST_F(Gate, EvaluatesThePolicyAgainAfterTheEngine) {
  auto app = context(R"({"mode":"finite","cutoff_utc":"2027-01-01T00:00:00Z","download_page":"x"})");
  // The first reading is one second before the cutoff and passes; the second, taken after the
  // engine has answered, is on the cutoff and refuses. The full request list below proves that the
  // refusal came this late.
  clock->set_utc_sequence({utc("2026-12-31T23:59:59Z"), utc("2027-01-01T00:00:00Z")});
  EXPECT_FALSE(su::run_update_gate(*app, true, su::UpdateChannel::maintenance));
  EXPECT_EQ(engine.requests(), kAllThree);

  // Refused by the first reading: the engine is not asked.
  engine.clear_requests();
  clock->set_utc(utc("2027-01-01T00:00:00Z"));
  EXPECT_FALSE(su::run_update_gate(*app, true, su::UpdateChannel::maintenance));
  EXPECT_TRUE(engine.requests().empty());
}

TEST(BlockingJobs, ADroppedOrFailingJobCountsAsRefusal) {
  // Destroys the job without running it. run_blocking must then come back empty instead of waiting
  // for a result that never arrives.
  su::BlockingPool drops = [](std::function<void()>) {};
  EXPECT_FALSE(su::run_blocking(drops, [] { return true; }));
  su::BlockingPool inline_pool = [](std::function<void()> job) { job(); };
  // The exception must not reach the caller; it ends as an empty result, like a dropped job.
  EXPECT_FALSE(su::run_blocking(inline_pool, []() -> bool { throw std::runtime_error("boom"); }));
  EXPECT_EQ(su::run_blocking(inline_pool, [] { return 7; }), 7);
  // An empty std::function throws when called, and this too has to end as a refusal.
  EXPECT_FALSE(su::run_blocking(su::BlockingPool{}, [] { return true; }));
}

}  // namespace
