/*
 * Gives the page `exit` and `restart` commands, which act through the application handle and keep
 * no state of their own.
 */
#include "appshell/plugins/process.hpp"

#include <limits>

namespace appshell::plugins::process {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command == "exit") {
      auto code = invoke.arg_i64("code");
      if (!code) return invoke.reject(code.error()), true;
      // The argument has 64 bits, so its range is tested before the cast below: 2147483648 is
      // refused instead of turning into another code.
      if (*code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max())
        return invoke.reject(invoke.arg_error("code", "the exit code must fit a 32-bit integer")), true;
      // Answer first: the page learns that the exit is under way before the loop stops.
      AppHandle app = invoke.app();
      invoke.resolve(nullptr);
      app.exit(static_cast<int>(*code));
      return true;
    }
    if (command == "restart") {
      // Taken before the answer, so the restart does not depend on `invoke` once it is resolved.
      AppHandle app = invoke.app();
      invoke.resolve(nullptr);
      app.restart();
      return true;
    }
    invoke.reject("process." + std::string(command) + " is not supported on this platform");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> init() { return std::make_unique<ProcessPlugin>(); }

}  // namespace appshell::plugins::process
