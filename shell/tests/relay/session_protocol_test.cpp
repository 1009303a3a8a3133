/*
 * Tests the session's exchange with the engine, from registration through polling and
 * acknowledgement to deregistration, against a fake HTTP engine. The tests write the engine's port
 * and a token into a scratch data directory, where the session code looks them up, and then check
 * both the resulting state and the requests that the engine recorded. Early tests call the
 * protocol functions directly, while later ones start the session threads with short intervals and
 * wait for requests to appear. Some tests share one process-wide session slot, which a
 * deregistration through that slot empties. The last test checks that a fatal error deregisters
 * before it is reported.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_engine.hpp"
#include "fatal.hpp"
#include "platform/current_process.hpp"
#include "platform/path_text.hpp"
#include "session.hpp"

namespace {

using namespace std::chrono_literals;
using relay::AgentKind;
using relay::RegisterStatus;
using relay_test::Answer;
using relay_test::count_path;
using relay_test::FakeEngine;
using relay_test::SeenRequest;
using relay_test::TempDir;
using relay_test::write_file;

const std::string kToken = "cap-token-1";

// Points the data directory at an engine and gives it a token.
void point_at(const TempDir& dir, const FakeEngine& engine, const std::string& token = kToken) {
  // Both agents' files get the same port, so a test can pick either agent without further setup.
  // Calling this again later moves a live session to another engine or token.
  const std::string port = "{\"port\": " + std::to_string(engine.port()) + "}";
  write_file(dir.path() / "claude-hud-port.json", port);
  write_file(dir.path() / "codex-hud-port.json", port);
  write_file(dir.path() / "managed-session-token.json", "{\"token\": \"" + token + "\"}");
}

// Builds a session that has not registered yet. Its fields are fixed so that request bodies can be
// compared character by character.
std::shared_ptr<relay::ManagedSession> make_session(const TempDir& dir, AgentKind agent) {
  auto s = std::make_shared<relay::ManagedSession>();
  s->data_dir = dir.path();
  s->session_token = std::string(64, 'a');
  s->cwd = "/work/some dir";
  s->pid = 4242;
  s->agent = agent;
  return s;
}

// An empty string stands for no registration, which lets a test compare both outcomes with one
// expression.
std::string handle_of(relay::ManagedSession& s) {
  auto r = relay::registration_snapshot(s);
  return r ? r->session_handle : "";
}

// The two agents differ in what they demand. Claude needs status 200 and a usable handle. Codex
// also needs the integer protocol_version 2 and the agent name, and a 404 or a body that is not
// JSON tells it that the engine is too old, where Claude just stays silent. A Codex answer with
// the right version but no handle is silent too.
TEST(Register, MapsEveryReplyPerAgentAndSendsTheExactRequest) {
  struct Case {
    AgentKind agent;
    int status;
    std::string body;
    RegisterStatus expected;
  } cases[] = {
      {AgentKind::Claude, 200, R"({"session_handle":"h-1"})", RegisterStatus::Registered},
      {AgentKind::Claude, 200, R"({"session_handle":"h-1","protocol_version":1})", RegisterStatus::Registered},
      {AgentKind::Codex, 200, R"({"session_handle":"h-1","protocol_version":2,"agent":"codex"})",
       RegisterStatus::Registered},
      {AgentKind::Codex, 200, R"({"session_handle":"h-1","protocol_version":1,"agent":"codex"})",
       RegisterStatus::NeedsNewerVersion},
      {AgentKind::Codex, 200, R"({"session_handle":"h-1","protocol_version":2.0,"agent":"codex"})",
       RegisterStatus::NeedsNewerVersion},
      {AgentKind::Codex, 200, R"({"session_handle":"h-1","protocol_version":"2","agent":"codex"})",
       RegisterStatus::NeedsNewerVersion},
      {AgentKind::Codex, 200, R"({"session_handle":"h-1","protocol_version":2})", RegisterStatus::NeedsNewerVersion},
      {AgentKind::Codex, 200, R"({"protocol_version":2,"agent":"codex"})", RegisterStatus::Silent},
      {AgentKind::Claude, 200, R"({"session_handle":42})", RegisterStatus::Silent},
      {AgentKind::Claude, 200, R"({"session_handle":"h","session_handle":"h"})", RegisterStatus::Silent},
      // A handle that could change the request path counts as none.
      {AgentKind::Claude, 200, R"({"session_handle":"../../api/shutdown"})", RegisterStatus::Silent},
      {AgentKind::Claude, 200, "not json", RegisterStatus::Silent},
      {AgentKind::Codex, 200, "not json", RegisterStatus::NeedsNewerVersion},
      {AgentKind::Codex, 200, "{\"x\":\"\xff\"}", RegisterStatus::NeedsNewerVersion},
      {AgentKind::Claude, 201, R"({"session_handle":"h-1"})", RegisterStatus::Silent},
      {AgentKind::Codex, 204, "", RegisterStatus::Silent},
      {AgentKind::Claude, 404, "{}", RegisterStatus::Silent},
      {AgentKind::Codex, 404, "{}", RegisterStatus::NeedsNewerVersion},
      {AgentKind::Claude, 409, "{}", RegisterStatus::NotConnected},
      {AgentKind::Codex, 409, "{}", RegisterStatus::NotConnected},
      {AgentKind::Codex, 500, "{}", RegisterStatus::Silent},
      {AgentKind::Claude, 401, "{}", RegisterStatus::Silent},
  };
  for (const auto& c : cases) {
    // A new directory and engine for each case keep the request count at one and stop files or
    // requests of an earlier case from leaking in.
    TempDir dir;
    FakeEngine engine;
    point_at(dir, engine);
    engine.set_handler([&](const SeenRequest&) { return Answer{c.status, c.body}; });
    auto session = make_session(dir, c.agent);
    std::string label = std::to_string(c.status) + " " + c.body;

    EXPECT_EQ(relay::register_session(*session), c.expected) << label;
    // The handle is kept only on full success; a Codex answer with protocol_version 1 carries h-1
    // as well, but nothing is stored.
    EXPECT_EQ(handle_of(*session), c.expected == RegisterStatus::Registered ? "h-1" : "") << label;

    auto seen = engine.requests();
    // This has to stop the test on failure, because the checks below index the first request.
    ASSERT_EQ(seen.size(), 1u) << label;
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].token, kToken);
    EXPECT_EQ(seen[0].content_type, "application/json");
    // The body is compared as text, so member order and the lack of spaces matter. Both agents
    // share this tail, and Codex puts its agent member in front.
    std::string tail = R"("cwd":"/work/some dir","pid":4242,"token":")" + std::string(64, 'a') + "\"}";
    if (c.agent == AgentKind::Claude) {
      EXPECT_EQ(seen[0].path, "/api/managed-sessions/register");
      EXPECT_EQ(seen[0].body, "{" + tail);
    } else {
      EXPECT_EQ(seen[0].path, "/api/managed-sessions/v2/register");
      EXPECT_EQ(seen[0].body, R"({"agent":"codex",)" + tail);
    }
  }
}

TEST(Register, SendsNothingWithoutAUsableTokenAndIsSilentWithoutAnEngine) {
  TempDir dir;
  auto session = make_session(dir, AgentKind::Claude);
  // The directory is cleared for the body check at the end of the test.
  session->cwd.reset();
  {
    FakeEngine engine;
    // An empty token in the file and, further down, a missing file must both stop the registration
    // before a request goes out.
    point_at(dir, engine, "");
    EXPECT_EQ(relay::register_session(*session), RegisterStatus::Silent);
    std::filesystem::remove(dir.path() / "managed-session-token.json");
    EXPECT_EQ(relay::register_session(*session), RegisterStatus::Silent);
    EXPECT_TRUE(engine.requests().empty());
    // The token is made usable again while the engine still exists, so the failure after this
    // block comes from the closed port and not from the token.
    point_at(dir, engine);
  }
  // The engine is gone; its port is closed now.
  EXPECT_EQ(relay::register_session(*session), RegisterStatus::Silent);
  EXPECT_FALSE(relay::registration_snapshot(*session));
  // Without a known directory the body has no cwd member.
  EXPECT_EQ(relay::register_body(*session), R"({"pid":4242,"token":")" + std::string(64, 'a') + "\"}");
}

TEST(Register, ATokenRotatedDuringTheRequestKeepsNothing) {
  TempDir dir;
  FakeEngine engine;
  point_at(dir, engine);
  // The handler swaps the token file while the registration is still waiting for its answer. The
  // session was registered under a token that is already out of date when the reply arrives, so
  // even a 200 with a good handle must be discarded.
  engine.set_handler([&](const SeenRequest&) {
    write_file(dir.path() / "managed-session-token.json", R"({"token": "cap-token-2"})");
    return Answer{200, R"({"session_handle":"h-1"})"};
  });
  auto session = make_session(dir, AgentKind::Claude);
  EXPECT_EQ(relay::register_session(*session), RegisterStatus::Silent);
  EXPECT_FALSE(relay::registration_snapshot(*session));
}

TEST(Registration, IsStaleWhenTheTokenOrThePortChanges) {
  TempDir dir;
  FakeEngine engine;
  point_at(dir, engine);
  engine.set_handler([](const SeenRequest&) { return Answer{200, R"({"session_handle":"h-1"})"}; });
  auto session = make_session(dir, AgentKind::Codex);
  EXPECT_FALSE(relay::is_registration_current(*session)) << "nothing registered yet";
  engine.set_handler([](const SeenRequest&) {
    return Answer{200, R"({"session_handle":"h-1","protocol_version":2,"agent":"codex"})"};
  });
  ASSERT_EQ(relay::register_session(*session), RegisterStatus::Registered);
  EXPECT_TRUE(relay::is_registration_current(*session));

  // Only the port changes here; the stored handle and token stay as they were.
  write_file(dir.path() / "codex-hud-port.json", R"({"port": 1})");
  EXPECT_FALSE(relay::is_registration_current(*session));
  // With the old values back in the files the registration counts as current again. Staleness is
  // worked out from the files at each call and does not stick.
  point_at(dir, engine);
  EXPECT_TRUE(relay::is_registration_current(*session));
  write_file(dir.path() / "managed-session-token.json", R"({"token": "other"})");
  EXPECT_FALSE(relay::is_registration_current(*session));
  // A missing token makes the registration stale just like a different one.
  std::filesystem::remove(dir.path() / "managed-session-token.json");
  EXPECT_FALSE(relay::is_registration_current(*session));

  // A failed poll drops the registration only if it still carries that handle.
  relay::clear_registration_if(*session, "h-other");
  EXPECT_TRUE(relay::registration_snapshot(*session));
  relay::clear_registration_if(*session, "h-1");
  EXPECT_FALSE(relay::registration_snapshot(*session));
}

TEST(Deregister, SendsOneRequestToWhereItRegisteredAndOnlyOnce) {
  TempDir dir;
  FakeEngine engine;
  point_at(dir, engine);
  engine.set_handler([](const SeenRequest& r) {
    // The slash in the suffix matters: a path ending in /deregister does not end in /register, so
    // it falls through to the plain answer.
    if (r.path.ends_with("/register")) return Answer{200, R"({"session_handle":"h-1"})"};
    return Answer{200, "{}"};
  });
  auto session = make_session(dir, AgentKind::Claude);
  ASSERT_EQ(relay::register_session(*session), RegisterStatus::Registered);
  // The token file changes afterwards: the deregistration still uses the
  // token that the registration was made with.
  write_file(dir.path() / "managed-session-token.json", R"({"token": "later"})");

  // The slot and the local pointer share one session. The first call below sends the request and
  // uses up the registration, so the second call through the slot and the direct one both find
  // nothing left to send.
  relay::set_global_session(session);
  relay::deregister_global_session();
  relay::deregister_global_session();
  relay::deregister_session(*session, 1s);

  auto deregs = engine.requests_to("/deregister");
  // Three attempts, one request; the count is asserted first because the lines below read element
  // 0.
  ASSERT_EQ(deregs.size(), 1u);
  EXPECT_EQ(deregs[0].path, "/api/managed-sessions/deregister");
  EXPECT_EQ(deregs[0].token, kToken);
  EXPECT_EQ(deregs[0].content_type, "application/json");
  EXPECT_EQ(deregs[0].body, R"({"token":")" + std::string(64, 'a') + "\"}");
}

TEST(CreateSession, NoDataDirectoryMeansNoSessionAndNoRequest) {
  // A lookup that knows no variables leaves the session without a data directory.
  auto env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  auto created = relay::create_session(AgentKind::Claude, env);
  EXPECT_FALSE(created.session);
  EXPECT_EQ(created.status, RegisterStatus::Silent);
  // The slot must stay empty too, or a later deregistration would act on a session that was never
  // created.
  EXPECT_FALSE(relay::take_global_session());
}

TEST(CreateSession, RegistersAndFillsTheGlobalSlot) {
  TempDir dir;
  FakeEngine engine;
  point_at(dir, engine);
  // A 409 shows that the session is created and stored even when the engine turns the registration
  // down; the status alone tells the caller about it.
  engine.set_handler([](const SeenRequest&) { return Answer{409, "{}"}; });
  std::string data = platform::path_to_utf8(dir.path());
  auto env = [data](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "TALVENQUIRREL_DATA_DIR") return data;
    return std::nullopt;
  };
  auto created = relay::create_session(AgentKind::Claude, env);
  ASSERT_TRUE(created.session);
  EXPECT_EQ(created.status, RegisterStatus::NotConnected);
  EXPECT_EQ(created.session->pid, platform::current_process_id());
  EXPECT_EQ(created.session->cwd, platform::path_to_utf8(std::filesystem::current_path()));
  // The body is parsed here because the token is random and the directory depends on where the
  // test runs.
  auto body = nlohmann::json::parse(engine.requests().at(0).body);
  EXPECT_EQ(body["token"], created.session->session_token);
  // Both pointers must refer to the same object, not to equal copies, since the registration state
  // lives in the session.
  EXPECT_EQ(relay::take_global_session(), created.session);
}

// ---- the watchdog and the poller ----

// A scripted engine for the session threads: replies queued per handle, a
// new handle for every registration, and switches for faults.
struct ScriptedEngine {
  // Guards the members below, which the request handler and the test use from different threads.
  std::mutex mutex;
  std::map<std::string, std::deque<std::string>> replies;  // handle -> pending answers (raw bodies)
  // Counted up before use, so the first handle is a-1, the next a-2 and so on. Tests rely on these
  // numbers to tell which registration a poll belongs to.
  int registrations = 0;
  std::set<std::string> forgotten;                          // handles answered with 404
  // The prefix of the handles, which tells two engines apart when a session moves from one to the
  // other.
  std::string name = "a";

  Answer operator()(const SeenRequest& r) {
    std::lock_guard lock(mutex);
    if (r.path.ends_with("/register")) {
      ++registrations;
      std::string handle = name + "-" + std::to_string(registrations);
      // The v2 path belongs to Codex, whose registration is accepted only with the version and
      // agent members.
      if (r.path.find("/v2/") != std::string::npos) {
        return Answer{200, R"({"protocol_version":2,"agent":"codex","session_handle":")" + handle + "\"}"};
      }
      return Answer{200, R"({"session_handle":")" + handle + "\"}"};
    }
    if (r.path.ends_with("/pending")) {
      // Cuts the handle out of the path: /api/managed-sessions/a-1/pending becomes a-1/pending and
      // then a-1.
      std::string handle = r.path.substr(std::string("/api/managed-sessions/").size());
      handle = handle.substr(0, handle.find('/'));
      // Checked before the queue, so a forgotten handle gets 404 even if replies are still waiting
      // for it.
      if (forgotten.count(handle) != 0) return Answer{404, "{}"};
      auto& q = replies[handle];
      if (q.empty()) return Answer{200, R"({"reply":null,"shutdown_requested":false})"};
      std::string body = q.front();
      // Each queued body is handed out once. A second typing of the same reply would therefore
      // come from the session threads and not from this engine.
      q.pop_front();
      return Answer{200, body};
    }
    return Answer{200, "{}"};
  }
};

// Polls a condition that no event announces, until it holds or the deadline.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right when the system time is changed. The limit only matters
  // on failure, since the loop returns as soon as the condition holds.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The intervals are 20 ms so that several rounds fit into a short test, while the timeouts stay
// far longer so that a slow machine does not turn a good request into a failed one.
relay::SessionTimings fast_timings() {
  relay::SessionTimings t;
  t.watchdog_interval = 20ms;
  t.poll_cycle = 20ms;
  t.poll_timeout = 2s;
  t.register_timeout = 1s;
  t.delivered_timeout = 1s;
  return t;
}

// Runs the session threads against a scripted engine and stands in for the consumer of their jobs.
// Members are destroyed in reverse order, after the destructor body has waited for the threads, so
// the engine and the directory normally outlive the threads that use them.
struct RunningSession {
  TempDir dir;
  FakeEngine engine;
  // Shared with the engine's handler, which holds its own copy of the pointer; the test changes
  // the script through this one.
  std::shared_ptr<ScriptedEngine> script = std::make_shared<ScriptedEngine>();
  std::shared_ptr<relay::ManagedSession> session;
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  // Optional because the receiver exists only once the constructor body has made the channel.
  std::optional<relay::JobReceiver> jobs;

  explicit RunningSession(AgentKind agent) {
    // The files and the handler must be in place before the threads start, or their first
    // registration could miss the engine or get an unscripted answer.
    point_at(dir, engine);
    engine.set_handler([s = script](const SeenRequest& r) { return (*s)(r); });
    session = make_session(dir, agent);
    auto [sender, receiver] = relay::make_write_channel();
    jobs.emplace(std::move(receiver));
    // The sender is moved away and no copy is kept here. That is what lets the channel close when
    // the threads end, which the shutdown and stop tests wait for.
    relay::start_session_threads(session, running, std::move(sender), fast_timings());
  }
  ~RunningSession() {
    // The flag has to be cleared before the wait, or the threads would run on until the limit
    // expires. A use count of 1 means that only this struct still holds the session.
    running->store(false);
    // The threads hold the session; they notice the flag within one interval.
    wait_until([&] { return session.use_count() == 1; });
  }
  // The next job, failing the test instead of waiting forever.
  std::optional<relay::WriteJob> next_job(std::chrono::milliseconds limit = 10s, bool expect_timeout = false) {
    // An empty result has two causes, a closed channel or an expired limit, and this flag
    // separates them. By default a timeout fails the test, so an empty result then means that the
    // channel has closed.
    bool timed_out = false;
    auto job = jobs->receive_for(limit, timed_out);
    EXPECT_EQ(timed_out, expect_timeout);
    return job;
  }
  void queue(const std::string& handle, const std::string& body) {
    // A reply may be queued for a handle that is not registered yet; it waits in the map until
    // that handle is polled.
    std::lock_guard lock(script->mutex);
    script->replies[handle].push_back(body);
  }
};

TEST(Delivered, ReportsWhetherTheAcknowledgementFailed) {
  FakeEngine engine;
  const std::string base = "http://127.0.0.1:" + std::to_string(engine.port());
  struct Case {
    int status;
    bool failed;
  } cases[] = {{200, false}, {204, false}, {404, true}, {500, true}};
  for (const auto& c : cases) {
    engine.set_handler([&c](const SeenRequest&) { return Answer{c.status, "{}"}; });
    // True means failure here: any 2xx status in the table gives false, and an error status gives
    // true.
    EXPECT_EQ(relay::post_delivered(base, kToken, "a-1", 2s), c.failed) << c.status;
  }
  // One request per case shows that a failed acknowledgement is not sent again by this function.
  EXPECT_EQ(engine.requests_to("/api/managed-sessions/a-1/delivered").size(), std::size(cases));

  // Nobody listens: the request fails.
  int port = 0;
  {
    // Lives only long enough to obtain a port number that was free a moment ago and is closed
    // after the block.
    FakeEngine gone;
    port = gone.port();
  }
  EXPECT_TRUE(relay::post_delivered("http://127.0.0.1:" + std::to_string(port), kToken, "a-1", 2s));
}

TEST(SessionThreads, TypeEachReplyOnceThenAcknowledgeIt) {
  RunningSession rs(AgentKind::Claude);
  // Two polls must have passed with nothing queued, which shows that a null reply does not stop
  // the poller.
  ASSERT_TRUE(rs.engine.wait_for([](auto& r) { return count_path(r, "/pending") >= 2; }));
  // An empty reply is no reply; the next real one is the first job.
  rs.queue("a-1", R"({"reply":"","shutdown_requested":false})");
  rs.queue("a-1", R"({"reply":"run the tests\nplease"})");
  auto job = rs.next_job();
  ASSERT_TRUE(job);
  // The line break inside the reply stays in the paste, and only the final carriage return submits
  // it.
  EXPECT_EQ(job->chunks, std::vector<std::string>{"\x1b[200~run the tests\nplease\x1b[201~\r"});
  ASSERT_TRUE(rs.engine.wait_for([](auto& r) { return count_path(r, "/delivered") == 1; }));
  auto delivered = rs.engine.requests_to("/delivered");
  EXPECT_EQ(delivered[0].path, "/api/managed-sessions/a-1/delivered");
  EXPECT_EQ(delivered[0].body, "{}");
  EXPECT_EQ(delivered[0].token, kToken);
  // This snapshot also serves as the baseline for the check below, which waits for two further
  // polls.
  auto polls = rs.engine.requests_to("/pending");
  EXPECT_EQ(polls[0].method, "GET");
  EXPECT_EQ(polls[0].token, kToken);
  EXPECT_EQ(polls[0].content_type, "");
  // Polling goes on, and nothing is typed a second time.
  ASSERT_TRUE(rs.engine.wait_for([n = polls.size()](auto& r) { return count_path(r, "/pending") >= n + 2; }));
  // The expected timeout matters: it proves that the channel is still open and merely quiet, where
  // a closed one would also return nothing.
  EXPECT_FALSE(rs.next_job(100ms, /*expect_timeout=*/true));
}

TEST(SessionThreads, AShutdownRequestEndsTheSessionAndTypesNothing) {
  RunningSession rs(AgentKind::Codex);
  // The body carries a reply and a shutdown request together; the shutdown wins and the reply is
  // neither typed nor acknowledged.
  rs.queue("a-1", R"({"reply":"do not type me","shutdown_requested":true})");
  // The poller ends and with it the only sender: the channel closes empty.
  EXPECT_FALSE(rs.next_job());
  EXPECT_TRUE(rs.session->shutdown_requested.load());
  EXPECT_EQ(count_path(rs.engine.requests(), "/delivered"), 0u);
}

TEST(SessionThreads, RegisterAgainAfterAForgottenHandleATokenChangeOrAPortChange) {
  RunningSession rs(AgentKind::Claude);
  // Waits until the first handle is in use, so that forgetting it hits a live registration.
  ASSERT_TRUE(rs.engine.wait_for([](auto& r) { return count_path(r, "/a-1/pending") >= 1; }));

  // The engine forgets the handle: the poll fails, a new registration follows.
  {
    // The lock is confined to this block. The handler needs the same mutex, so holding it through
    // the wait below would keep the engine from answering.
    std::lock_guard lock(rs.script->mutex);
    rs.script->forgotten.insert("a-1");
  }
  ASSERT_TRUE(rs.engine.wait_for([](auto& r) { return count_path(r, "/a-2/pending") >= 1; }));

  // A new capability token: the watchdog registers with it.
  write_file(rs.dir.path() / "managed-session-token.json", R"({"token": "cap-token-2"})");
  // Handle a-3 can only come from a third registration, so this poll proves that the new token led
  // to one.
  ASSERT_TRUE(rs.engine.wait_for([](auto& r) { return count_path(r, "/a-3/pending") >= 1; }));
  auto regs = rs.engine.requests_to("/register");
  EXPECT_EQ(regs.back().token, "cap-token-2");
  EXPECT_EQ(count_path(rs.engine.requests(), "/deregister"), 0u) << "the old handle is never deregistered first";

  // The engine moves to another port: registration and polls follow it.
  FakeEngine moved;
  auto script2 = std::make_shared<ScriptedEngine>();
  // With the prefix b, a poll for b-1 can only follow from a registration at the second engine.
  script2->name = "b";
  moved.set_handler([script2](const SeenRequest& r) { return (*script2)(r); });
  // The token is the one already in force, which leaves the port as the only change.
  point_at(rs.dir, moved, "cap-token-2");
  ASSERT_TRUE(moved.wait_for([](auto& r) { return count_path(r, "/b-1/pending") >= 1; }));
  EXPECT_EQ(moved.requests_to("/register").at(0).token, "cap-token-2");
}

TEST(SessionThreads, StopWhenTheRelayStops) {
  auto rs = std::make_unique<RunningSession>(AgentKind::Claude);
  ASSERT_TRUE(rs->engine.wait_for([](auto& r) { return count_path(r, "/pending") >= 1; }));
  rs->running->store(false);
  // Both threads let go of the session; the poller's sender goes with it.
  EXPECT_FALSE(rs->next_job());
  // Checked before the struct is destroyed, because its destructor waits for the same condition
  // but ignores the result.
  EXPECT_TRUE(wait_until([&] { return rs->session.use_count() == 1; }));
}

TEST(FatalHook, DeregistersBeforeTheEarlierReporterRuns) {
  TempDir dir;
  FakeEngine engine;
  point_at(dir, engine);
  engine.set_handler([](const SeenRequest& r) {
    if (r.path.ends_with("/register")) return Answer{200, R"({"session_handle":"h-1"})"};
    return Answer{200, "{}"};
  });
  auto session = make_session(dir, AgentKind::Claude);
  ASSERT_EQ(relay::register_session(*session), RegisterStatus::Registered);
  relay::set_global_session(session);

  std::vector<std::string> reports;
  // Starts at a count the test cannot reach, so a reporter that never ran does not pass for one
  // that saw the right number.
  std::size_t deregs_when_reported = 99;
  // Returns the reporter that was set before, which is kept to be put back at the end.
  auto earlier = relay::set_fatal_reporter([&](std::string_view where, std::string_view what) {
    reports.push_back(std::string(where) + ": " + std::string(what));
    deregs_when_reported = engine.requests_to("/deregister").size();
  });
  // Installed after the recording reporter, because the hook deregisters and then passes the
  // report on to the one it found in place.
  relay::install_panic_hook();
  relay::run_guarded("pty writer", [] { throw std::runtime_error("boom"); });
  // An int has no message, so the report falls back to a fixed text. This second failure is
  // reported as well but finds no session left to deregister.
  relay::run_guarded("stdin", [] { throw 7; });
  // The recording reporter refers to local variables, so it must be replaced before they go out of
  // scope.
  relay::set_fatal_reporter(earlier);

  EXPECT_EQ(reports, (std::vector<std::string>{"pty writer: boom", "stdin: unknown exception"}));
  EXPECT_EQ(deregs_when_reported, 1u);
  EXPECT_EQ(engine.requests_to("/deregister").size(), 1u);
  EXPECT_FALSE(relay::take_global_session());
}

}  // namespace
