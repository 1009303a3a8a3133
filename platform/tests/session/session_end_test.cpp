/*
 * Exercises an observer that turns termination signals and logind's PrepareForShutdown broadcast
 * into an atomic flag plus an exit callback. Each test installs the observer over a local flag;
 * most then trigger an end of session and wait on a mutex-guarded counter that the callback
 * raises, so the callback may arrive on another thread. The bus tests start a private dbus-daemon
 * and point DBUS_SYSTEM_BUS_ADDRESS at it before install() runs.
 */
#include "platform/session_end.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

extern char** environ;

namespace {

// Counts exit requests and lets a test wait for one with a deadline.
struct ExitRequests {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;

  // The callback captures this, so the counter has to outlive the observer that holds it. The
  // tests declare it first, which makes it the last of the two to be destroyed.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mu);
      ++count;
      cv.notify_all();
    };
  }
  // The count never goes down, so n is a total since construction and a request that came before
  // this call is seen at once. False means the deadline passed.
  bool wait_for(int n, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, within, [&] { return count >= n; });
  }
};

TEST(SessionEndObserver, TerminationSignalsRaiseTheFlagAndRequestExit) {
  // The observer dies at the end of each pass, which frees the place for the next install(); two
  // cannot exist together.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    std::atomic<bool> flag{false};
    ExitRequests exits;
    auto observer = platform::SessionEndObserver::install(flag, exits.callback());
    // This has to stop the test on failure: with default handling, each of the three signals would
    // end the whole test program at the raise below.
    ASSERT_TRUE(observer.ok()) << observer.error().message;
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_TRUE(exits.wait_for(1)) << "signal " << sig;
    EXPECT_TRUE(flag.load());
  }
}

TEST(SessionEndObserver, OneAtATimeAndPreviousHandlingRestored) {
  std::atomic<bool> flag{false};
  ExitRequests exits;
  {
    auto first = platform::SessionEndObserver::install(flag, exits.callback());
    ASSERT_TRUE(first.ok());
    auto second = platform::SessionEndObserver::install(flag, exits.callback());
    EXPECT_FALSE(second.ok());
  }
  // The inner scope has ended the first observer. With a null new action, sigaction only reads the
  // current handling.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  auto again = platform::SessionEndObserver::install(flag, exits.callback());
  EXPECT_TRUE(again.ok());
}

// A private message bus stands in for the system bus, with a fake logind
// that owns logind's name, and an impostor that does not.
class LogindBus : public ::testing::Test {
 protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The bus prints its address on descriptor 1, which the file actions turned into the pipe's
    // write end. With --nofork the spawned pid stays that of the bus, so TearDown can end and reap
    // it.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    if (posix_spawnp(&daemon_, "dbus-daemon", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      daemon_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // Reads one line, the address. The parent's copy of the write end is already closed; otherwise
    // a daemon that exits without printing would leave read() blocked instead of giving end of
    // file.
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (daemon_ < 0 || address.empty()) GTEST_SKIP() << "no dbus-daemon";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    logind_ = connect(address);
    impostor_ = connect(address);
    ASSERT_NE(logind_, nullptr);
    ASSERT_NE(impostor_, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        logind_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 0U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  void TearDown() override {
    for (auto* c : {logind_, impostor_}) {
      // GoogleTest runs TearDown after a skipped or failed SetUp too, so connections may be null
      // and daemon_ may still be -1.
      if (c != nullptr) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
      }
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  static GDBusConnection* connect(const std::string& address) {
    // The message bus flag makes GLib register with the bus and obtain a unique name. Errors are
    // not collected; a failure shows as null, which SetUp asserts on.
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  static void announce(GDBusConnection* from, bool starting) {
    // The null destination makes this a broadcast with the same path, interface and member for
    // both connections, so only the sender differs.
    ASSERT_TRUE(g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "PrepareForShutdown",
                                              g_variant_new("(b)", starting ? TRUE : FALSE), nullptr));
    // Emitting only queues the message; flushing sends it before the caller starts its timed wait.
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }

  pid_t daemon_ = -1;
  GDBusConnection* logind_ = nullptr;
  GDBusConnection* impostor_ = nullptr;
};

TEST_F(LogindBus, ShutdownHeardOnlyFromLogind) {
  std::atomic<bool> flag{false};
  ExitRequests exits;
  auto observer = platform::SessionEndObserver::install(flag, exits.callback());
  ASSERT_TRUE(observer.ok());
  // Without this check, silence after the impostor's signal could simply mean that nobody was
  // listening.
  ASSERT_TRUE((*observer)->watching_logind());

  announce(impostor_, true);
  EXPECT_FALSE(exits.wait_for(1, std::chrono::milliseconds(300))) << "a signal from another sender counts";
  EXPECT_FALSE(flag.load());

  announce(logind_, false);  // a cancelled shutdown is no session end
  EXPECT_FALSE(exits.wait_for(1, std::chrono::milliseconds(200)));

  // The count is still 0 here, so the wait for 1 can be met only by this announcement.
  announce(logind_, true);
  EXPECT_TRUE(exits.wait_for(1));
  EXPECT_TRUE(flag.load());
  EXPECT_TRUE(platform::system_shutting_down());
  announce(logind_, false);
}

TEST(SessionEndObserver, NoSystemBusIsNoError) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tq-no-bus", 1);
  std::atomic<bool> flag{false};
  auto observer = platform::SessionEndObserver::install(flag, [] {});
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The variable is unset before this check because a failing ASSERT leaves the test at once and
  // would pass the bad address on to later tests.
  ASSERT_TRUE(observer.ok());
  EXPECT_FALSE((*observer)->watching_logind());
}

}  // namespace
