// Session end on Linux: SIGTERM, SIGHUP and SIGINT through a self-pipe, and logind's
// PrepareForShutdown on the system bus, both watched by one thread that runs
// its own GLib main context.
#include "platform/session_end.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Signal handlers reach the observer only through these: the flag to raise
// and the pipe to wake the watcher thread. Both are set before the handlers
// are installed and cleared after they are removed.
std::atomic<std::atomic<bool>*> g_flag{nullptr};
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_shutting_down{false};

// SIGINT too: an interrupt from the terminal that started the program ends it
// the same way, rather than by the default action, which would leave the
// side programs it started running.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void on_session_signal(int) {
  const int saved = errno;
  if (auto* flag = g_flag.load()) flag->store(true);
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 's';
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

}  // namespace

struct SessionEndObserver::State {
  std::atomic<bool>* flag = nullptr;
  std::function<void()> request_exit;
  int pipe_read = -1;
  int pipe_write = -1;
  struct sigaction previous[std::size(kSignals)]{};
  bool handlers_installed = false;

  GMainContext* context = nullptr;
  std::atomic<bool> stopping{false};
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::atomic<bool> logind{false};
  std::thread watcher;

  void raise_and_request() {
    flag->store(true);
    if (request_exit) request_exit();
  }

  static gboolean on_wake(gint fd, GIOCondition, gpointer self) {
    char buf[64];
    bool signalled = false;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        signalled = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (signalled) static_cast<State*>(self)->raise_and_request();
    return G_SOURCE_CONTINUE;
  }

  static void on_prepare_for_shutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    g_shutting_down.store(starting != FALSE);
    if (starting) static_cast<State*>(self)->raise_and_request();
  }

  // A private connection: the shared bus connection would end the process
  // when the bus goes away.
  void connect_logind() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) {
      g_clear_error(&error);
      return;
    }
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
      g_clear_error(&error);
      return;
    }
    // Only the owner of logind's name is heard.
    subscription = g_dbus_connection_signal_subscribe(bus, kLogindName, kLogindManager, "PrepareForShutdown",
                                                      kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      &State::on_prepare_for_shutdown, this, nullptr);
    logind.store(true);
  }

  void run(std::promise<void>& ready) {
    g_main_context_push_thread_default(context);
    GSource* wake = g_unix_fd_source_new(pipe_read, G_IO_IN);
    g_source_set_callback(wake, G_SOURCE_FUNC(&State::on_wake), this, nullptr);
    g_source_attach(wake, context);
    connect_logind();
    ready.set_value();
    while (!stopping.load()) g_main_context_iteration(context, TRUE);
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      bus = nullptr;
    }
    g_source_destroy(wake);
    g_source_unref(wake);
    // Let pending callbacks (the unsubscription's clean-up) run here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  ~State() {
    if (handlers_installed) {
      for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
      g_wake_fd.store(-1);
      g_flag.store(nullptr);
    }
    if (watcher.joinable()) {
      stopping.store(true);
      g_main_context_wakeup(context);
      watcher.join();
    }
    if (context != nullptr) g_main_context_unref(context);
    if (pipe_read >= 0) ::close(pipe_read);
    if (pipe_write >= 0) ::close(pipe_write);
    g_installed.store(false);
  }
};

Result<std::unique_ptr<SessionEndObserver>> SessionEndObserver::install(std::atomic<bool>& flag,
                                                                       std::function<void()> request_exit) {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) {
    return Error("a session-end observer is already installed", EBUSY);
  }
  auto state = std::make_unique<State>();  // from here on its destructor undoes every step
  state->flag = &flag;
  state->request_exit = std::move(request_exit);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    int err = errno;
    return Error(std::string("cannot create the wake pipe: ") + std::strerror(err), err);
  }
  state->pipe_read = fds[0];
  state->pipe_write = fds[1];

  state->context = g_main_context_new();
  std::promise<void> ready;
  auto started = ready.get_future();
  State* raw = state.get();
  state->watcher = std::thread([raw, &ready] { raw->run(ready); });
  started.wait();

  g_flag.store(&flag);
  g_wake_fd.store(state->pipe_write);
  struct sigaction action {};
  action.sa_handler = &on_session_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  state->handlers_installed = true;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (::sigaction(kSignals[i], &action, &state->previous[i]) != 0) {
      int err = errno;
      // Put back the ones already replaced; the rest keep their handling.
      for (std::size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &state->previous[j], nullptr);
      state->handlers_installed = false;
      g_wake_fd.store(-1);
      g_flag.store(nullptr);
      return Error(std::string("cannot handle the session-end signals: ") + std::strerror(err), err);
    }
  }
  return std::unique_ptr<SessionEndObserver>(new SessionEndObserver(std::move(state)));
}

SessionEndObserver::SessionEndObserver(std::unique_ptr<State> state) : state_(std::move(state)) {}

SessionEndObserver::~SessionEndObserver() = default;

bool SessionEndObserver::watching_logind() const noexcept { return state_->logind.load(); }

bool system_shutting_down() noexcept { return g_shutting_down.load(); }

}  // namespace platform
