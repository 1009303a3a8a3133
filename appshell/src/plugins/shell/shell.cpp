/*
 * Handles the shell plugin's "open" command: it checks the URL on the calling thread, then
 * launches it from a blocking task that settles the call. Other commands are rejected, yet
 * handle() still returns true because the call has been answered.
 */
#include "appshell/plugins/shell.hpp"

namespace appshell::plugins::shell {

namespace {

class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(Options options) : launcher_(std::move(options.launcher)) {
    if (!launcher_) launcher_ = opener::system_launcher();
  }

  std::string name() const override { return "shell"; }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command != "open") {
      invoke.reject("shell." + std::string(command) + " is not supported on this platform");
      return true;
    }
    auto url = invoke.arg_string("url");
    if (!url) return invoke.reject(url.error()), true;
    if (auto st = opener::check_url(*url); !st) return invoke.reject(st.error()), true;
    // The checks above reject through invoke itself, so they must come before this move;
    // afterwards only call may settle the request.
    auto call = std::make_shared<Invoke>(std::move(invoke));
    auto launcher = launcher_;
    (void)call->app().runtime().spawn_blocking([call, launcher, target = std::move(*url)] {
      Status st = opener::open_url(*launcher, target);
      if (st) call->resolve(nullptr);
      else call->reject(st.error());
    });
    return true;
  }

 private:
  std::shared_ptr<opener::Launcher> launcher_;
};

}  // namespace

std::unique_ptr<Plugin> init(Options options) { return std::make_unique<ShellPlugin>(std::move(options)); }

}  // namespace appshell::plugins::shell
