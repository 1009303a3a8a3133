/*
 * Connects the shell to the framework's plugins. The sidecar classes wrap the shell plugin's
 * command, child and event receiver in the shell's own interfaces, so launching code deals with
 * SidecarProcess and SidecarEvent instead of plugin types. register_plugins adds the plugins to
 * the builder and returns the startup services as callables. These capture nothing, and the
 * autostart ones take the application handle with each call, so they do not rely on the builder
 * afterwards.
 */
#include "plugins.hpp"

#include <utility>

#include "appshell/plugins/autostart.hpp"
#include "appshell/plugins/dialog.hpp"
#include "appshell/plugins/fs.hpp"
#include "appshell/plugins/opener.hpp"
#include "appshell/plugins/process.hpp"
#include "appshell/plugins/shell.hpp"
#include "appshell/plugins/single_instance.hpp"
#include "appshell/plugins/updater.hpp"
#include "platform/current_process.hpp"

namespace shell {
namespace {

namespace sp = appshell::plugins::shell;

class PluginChild final : public SidecarProcess {
 public:
  explicit PluginChild(sp::Child child) : child_(std::move(child)) {}
  // The interface has no way to report a failed kill, so the outcome is dropped.
  void kill() override { (void)child_.kill(); }

 private:
  sp::Child child_;
};

// Taken by value so that the data can be moved out. Code and signal are copied for each kind, not
// just for Terminated.
SidecarEvent to_event(sp::CommandEvent e) {
  SidecarEvent out;
  switch (e.kind) {
    case sp::CommandEvent::Kind::Stdout: out.kind = SidecarEvent::Kind::Stdout; break;
    case sp::CommandEvent::Kind::Stderr: out.kind = SidecarEvent::Kind::Stderr; break;
    case sp::CommandEvent::Kind::Error: out.kind = SidecarEvent::Kind::Error; break;
    case sp::CommandEvent::Kind::Terminated: out.kind = SidecarEvent::Kind::Terminated; break;
  }
  out.data = std::move(e.data);
  out.code = e.code;
  out.signal = e.signal;
  return out;
}

class PluginLauncher final : public SidecarLauncher {
 public:
  platform::Result<std::filesystem::path> resolve(std::string_view name) override {
    auto command = sp::Command::sidecar(name);
    if (!command) return command.error();
    return std::filesystem::path(command->program());
  }

  platform::Result<SpawnedSidecar> spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) override {
    // The path is split because the plugin takes directory and name apart: /opt/app/engine is
    // passed as /opt/app and engine.
    auto command = sp::Command::sidecar_in(program.parent_path().string(), program.filename().string());
    if (!command) return command.error();
    command->args(args);
    auto spawned = command->spawn();
    if (!spawned) return spawned.error();
    // Read before the child is moved into PluginChild below.
    const auto pid = static_cast<std::uint32_t>(spawned->child.pid());
    // Shared ownership lets copies of the callable below draw from one receiver and keeps it alive
    // apart from the process object.
    auto events = std::make_shared<sp::Receiver>(std::move(spawned->events));
    return SpawnedSidecar{pid, std::make_unique<PluginChild>(std::move(spawned->child)),
                          [events]() -> std::optional<SidecarEvent> {
                            auto e = events->recv();
                            // An empty receive is passed on as nullopt, not as an event.
                            if (!e) return std::nullopt;
                            return to_event(std::move(*e));
                          }};
  }
};

}  // namespace

std::shared_ptr<SidecarLauncher> plugin_sidecar_launcher() { return std::make_shared<PluginLauncher>(); }

StartupServices register_plugins(appshell::Builder& builder) {
  namespace plugins = appshell::plugins;
  builder.plugin(plugins::single_instance::init(
      [](appshell::AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        on_second_instance(app, argv, cwd);
      }));
  builder.plugin(plugins::shell::init());
  builder.plugin(plugins::opener::init());
  builder.plugin(plugins::autostart::init(plugins::autostart::Options{{"--minimized"}, {}, {}}));
  // The updater plugin checks its configuration (feed, signature key); its
  // commands are the shell's, and their state is managed once the
  // application is built.
  builder.plugin(plugins::updater::init());
  builder.plugin(plugins::process::init());
  builder.plugin(plugins::dialog::init());
  builder.plugin(plugins::fs::init());

  StartupServices services;
  services.arguments = [] { return platform::current_arguments(); };
  services.autostart_is_enabled = [](const appshell::AppHandle& app) -> platform::Result<bool> {
    // Looked up at each call. A missing entry is answered as an error and not as false, so the
    // caller can tell "disabled" from "unknown".
    auto entry = plugins::autostart::auto_launch(app);
    if (!entry) return platform::Error("autostart is not available");
    return entry->is_enabled();
  };
  services.autostart_enable = [](const appshell::AppHandle& app) -> platform::Status {
    auto entry = plugins::autostart::auto_launch(app);
    if (!entry) return platform::Error("autostart is not available");
    return entry->enable();
  };
  services.launcher = plugin_sidecar_launcher();
  return services;
}

}  // namespace shell
