// The shell plugin ("shell"): side programs, and opening web and mail
// addresses.
//
// Side programs are executables shipped beside the application's own
// program. `Command::sidecar(name)` finds one there by its plain file name;
// `spawn()` starts it (no shell; argv as given) in a process group of its
// own, with pipes for its standard input, output and error, and hands back
//   - a Receiver of its life as events, in order: its output as lines
//     (stdout and stderr, each line without its "\n"; a long line comes in
//     pieces of at most 64 KiB; the bytes as they were, not decoded), then one
//     Terminated event with the exit code or the signal; then the receiver
//     closes;
//   - a Child: its pid, write() to its standard input, kill() of its whole
//     process group.
// Lines of one stream keep their order. Lines of the two streams come in the
// order in which they reached the application (one reader takes both pipes).
//
// The child is not reaped before kill() or the Child's destruction, so its
// pid (and its process group id) cannot be given to another process while
// the Child exists, even after the program has ended.
//
// Command (pages): open {url} → null; http, https and mailto only (see
// opener.hpp).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/app.hpp"
#include "appshell/plugins/opener.hpp"

namespace appshell::plugins::shell {

// One event of a side program's life.
struct CommandEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string data;           // Stdout/Stderr: the line's bytes; Error: what failed
  std::optional<int> code;    // Terminated: the exit code, when it exited
  std::optional<int> signal;  // Terminated: the signal that ended it, if one did
};

namespace detail {
struct EventQueue;
struct ChildState;
}  // namespace detail

// The events of one side program. Movable; any thread.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::EventQueue> queue);
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver();

  // Waits for the next event; nullopt once the last one was taken.
  std::optional<CommandEvent> recv();
  // The same with a deadline; nullopt also when it passes (then closed() tells).
  std::optional<CommandEvent> recv_for(std::chrono::milliseconds timeout);
  bool closed() const;

 private:
  std::shared_ptr<detail::EventQueue> queue_;
};

// A running side program. Movable; any thread. Destroying a Child that was
// not killed kills it (a side program never outlives its owner unnoticed).
class Child {
 public:
  explicit Child(std::shared_ptr<detail::ChildState> state);
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const;
  // Writes all of `bytes` to the program's standard input.
  Status write(std::string_view bytes);
  // Closes the program's standard input (it reads end of file).
  void close_stdin();
  // Kills the program's whole process group (SIGKILL), waits for the program
  // to end and reaps it. Its remaining output and the Terminated event are
  // still delivered. Fails only when it was killed before.
  Status kill();

 private:
  std::shared_ptr<detail::ChildState> state_;
};

struct Spawned {
  Receiver events;
  Child child;
};

class Command {
 public:
  // A side program beside the running executable, by its plain file name
  // (no "/" and not "." or ".."). Fails when the program's folder is unknown;
  // a missing file fails at spawn().
  static Result<Command> sidecar(std::string_view name);
  // The same, in a given folder.
  static Result<Command> sidecar_in(std::string folder, std::string_view name);

  Command& arg(std::string value);
  Command& args(std::vector<std::string> values);
  Command& current_dir(std::string folder);

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }

  Result<Spawned> spawn() const;

 private:
  explicit Command(std::string program) : program_(std::move(program)) {}
  std::string program_;
  std::vector<std::string> args_;
  std::optional<std::string> cwd_;
};

struct Options {
  std::shared_ptr<opener::Launcher> launcher;  // for `open`; null: the system's
};

std::unique_ptr<Plugin> init(Options options = {});

}  // namespace appshell::plugins::shell
