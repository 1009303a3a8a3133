// How the update commands are run by the command dispatcher on the
// application's runtime: a download may wait on the network for half an hour,
// and while several do, the other update commands still answer.
#include <chrono>
#include <future>
#include <thread>

#include "appshell/app.hpp"
#include "appshell/testing.hpp"
#include "commands_fixture.hpp"
#include "dispatcher.hpp"

namespace updater_test {
namespace {

using namespace std::chrono_literals;
using appshell::testing::Reply;

class Scheduling : public Commands {
 protected:
  // The shell's command dispatcher over a headless application that manages
  // this fixture's updater, as the shell does.
  void start_app() {
    shell::DispatcherServices services;
    services.log = [](std::string_view) {};
    auto backend = std::make_unique<appshell::testing::HeadlessBackend>();
    backend_ = backend.get();
    appshell::Builder builder;
    builder.invoke_handler(shell::make_invoke_handler(std::move(services)));
    std::vector<appshell::WindowConfig> windows;
    for (const char* label : {"main", "popup-update"}) {
      appshell::WindowConfig w;
      w.label = label;
      w.visible = false;
      windows.push_back(w);
    }
    auto built = builder.build_with_backend(appshell::testing::test_context(windows), std::move(backend));
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(std::move(*built));
    app_->handle().manage(std::shared_ptr<su::UpdaterContext>(app.get(), [](su::UpdaterContext*) {}));
    loop_.emplace(*app_);
  }

  // The loop ends first, then the runtime's threads are joined while this
  // thread still holds the application.
  void TearDown() override {
    server.release();
    loop_.reset();
    if (app_) app_->handle().runtime().shutdown();
  }

  appshell::testing::HeadlessBackend* backend_ = nullptr;
  std::optional<appshell::App> app_;
  std::optional<appshell::testing::LoopThread> loop_;
};

TEST_F(Scheduling, SlowDownloadsLeaveEveryOtherUpdateCommandAnswering) {
  const std::string package(256 * 1024, 'p');
  server.serve_package_stalled(kPackagePath, package);
  server.serve_feed(feed("1.7.0", server.url(kPackagePath), key.sign_b64(bytes_of(package))));
  constexpr int kDownloads = 6;  // more than the runtime has task workers
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < kDownloads; ++i) {
    auto offer = check();
    ASSERT_TRUE(offer.ok());
    ids.push_back(id_of(offer));
  }
  ASSERT_NO_FATAL_FAILURE(start_app());

  std::vector<std::future<Reply>> downloads;
  for (const auto id : ids) {
    downloads.push_back(backend_->post("popup-update", "sunset_update_download",
                                       {{"id", id}, {"onEvent", "__CHANNEL__:" + std::to_string(id)}}));
  }
  // Every download is under way, held by the server half-way through.
  bool all_waiting = false;
  for (int i = 0; i < 500 && !all_waiting; ++i) {
    all_waiting = server.request_count(kPackagePath) == static_cast<std::size_t>(kDownloads);
    if (!all_waiting) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(all_waiting) << server.request_count(kPackagePath) << " of " << kDownloads
                           << " downloads reached the server";

  auto checked = backend_->post("main", "sunset_update_check", {{"manual", true}});
  const bool answered = checked.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "a check waited behind the downloads";

  server.release();
  for (auto& d : downloads) {
    ASSERT_EQ(d.wait_for(30s), std::future_status::ready);
    const Reply reply = d.get();
    EXPECT_TRUE(reply.ok) << reply.error.dump();
  }
  const Reply check_reply = checked.get();
  ASSERT_TRUE(check_reply.ok) << check_reply.error.dump();
  EXPECT_EQ(check_reply.value.at("version"), "1.7.0");
}

}  // namespace
}  // namespace updater_test
