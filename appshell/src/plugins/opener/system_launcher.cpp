// The desktop's handlers for URLs and folders, through GIO; xdg-open as the
// last resort for folders. No shell: values go as D-Bus arguments or argv.
#include <gio/gio.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "../common/files.hpp"
#include "../common/spawn.hpp"
#include "../common/text.hpp"
#include "appshell/plugins/opener.hpp"

namespace appshell::plugins::opener {

namespace {

std::string take_message(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

Status show_items_over_dbus(const std::vector<std::string>& folders) {
  // Without a session bus address GIO would try to start a bus of its own.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return Error("no session bus");
  // A connection of our own: the shared one ends the whole process when the
  // bus goes away.
  GError* error = nullptr;
  gchar* bus_address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_address) return Error(take_message(error, "no session bus"));
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      bus_address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(bus_address);
  if (!bus) return Error(take_message(error, "cannot reach the session bus"));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& f : folders) g_variant_builder_add(&uris, "s", detail::file_uri(f).c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return Error(take_message(error, "the file manager did not answer"));
  g_variant_unref(reply);
  return {};
}

// Runs "xdg-open <folder>"; a failure exit is an error. A handler that stays
// in the foreground is given a few seconds, then counted as started (and
// reaped whenever it ends).
Status xdg_open(const std::string& folder) {
  detail::SpawnSpec spec;
  spec.program = "xdg-open";
  spec.search_path = true;
  spec.argv = {"xdg-open", folder};
  spec.new_session = true;
  auto pid = detail::spawn(spec);
  if (!pid) return pid.error();
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, 5000);
    while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) {
      std::thread([child = *pid] {
        int ignored;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return {};
    }
  }
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return detail::sys_error("cannot wait for xdg-open", errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return Error("no file manager could show " + folder);
}

class SystemLauncher final : public Launcher {
 public:
  Status open_url(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    return Error("cannot open the address: " + take_message(error, "no application handles it"));
  }

  Status reveal(const std::vector<std::string>& folders) override {
    if (show_items_over_dbus(folders)) return {};
    for (const auto& f : folders) {
      if (auto st = xdg_open(f); !st) return st;
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() { return std::make_shared<SystemLauncher>(); }

}  // namespace appshell::plugins::opener
