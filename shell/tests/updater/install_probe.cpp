// Plays the shell for the end-to-end installation test: runs the install job
// against a running engine with the shell's real engine stop and the real
// Linux installer, whose success ends this process with status 0.
//
//   updater_install_probe <engine api> <engine pid> <package file> <signature b64> <pubkey b64> <base dir>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "sidecar.hpp"
#include "sunset_updater/internal.hpp"

namespace {

// The engine as the side-programs plugin would hold it.
class EngineProcess : public shell::SidecarProcess {
 public:
  explicit EngineProcess(pid_t pid) : pid_(pid) {}
  void kill() override { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <engine api> <engine pid> <package> <signature> <pubkey> <base dir>\n", argv[0]);
    return 2;
  }
  namespace su = sunset_updater;
  namespace au = appshell::updater;
  const auto pid = static_cast<std::uint32_t>(std::stoul(argv[2]));
  std::ifstream in(argv[3], std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});

  auto identity = platform::open_process_identity(pid);
  if (!identity) {
    std::fprintf(stderr, "probe: cannot open the engine process: %s\n", identity.error().message.c_str());
    return 4;
  }
  auto sidecar = std::make_shared<shell::SidecarChild>(std::make_unique<EngineProcess>(static_cast<pid_t>(pid)),
                                                       std::move(identity).value());

  su::Settings settings = su::default_settings({{}, argv[5]}, "1.6.2");
  settings.engine_api = argv[1];
  su::Services services;
  services.blocking = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
  services.kill_sidecar = [sidecar] {
    shell::kill_sidecar(*sidecar);
    return platform::Status::success();
  };
  au::LinuxInstaller::Options options;
  options.base_dirs = {argv[6]};
  services.installer = std::make_shared<au::LinuxInstaller>(options);
  su::UpdaterContext app(std::move(settings), std::move(services));

  au::Release release;
  release.version = "1.7.0";
  release.signature = argv[4];
  release.pubkey = argv[5];
  release.installer = app.services.installer;
  auto done = su::run_blocking(app.services.blocking, [&] {
    return su::shutdown_engine_and_install(app, release, bytes);
  });
  std::fprintf(stderr, "probe: the install job returned (%s)\n", done && *done ? "success" : "failure");
  return 3;
}
