/*
 * Turns environment variables into two callbacks for the shell's start: one overrides the
 * updater's settings, the other registers a plugin that runs a script in chosen windows' pages.
 * additions_from_environment reads and checks the variables before it returns, and a bad value
 * ends the process there, so the callbacks work only with values that passed. The settings
 * callback is set in every case and changes just what was given; the plugin callback exists only
 * when a script is named.
 */
#include "updater_testbuild.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "appshell/plugins/updater.hpp"
#include "shell_log.hpp"
#include "sunset_updater/sunset_updater.hpp"

namespace tq_testbuild {
namespace {

namespace au = appshell::updater;

// Never returns, so the checks below need no error path of their own. _Exit skips destructors and
// atexit handlers.
[[noreturn]] void fail(const std::string& variable, const std::string& why) {
  shell::write_stderr_line("[testbuild] " + variable + ": " + why);
  std::_Exit(101);
}

// A variable that is set but empty still gives a value, so it goes through the same checks as any
// other text.
std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Leaving out the colon refuses a host with a port, which matters because the host is later joined
// with ":443:".
bool host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// "https://<host>/<path>" with a plain lower-case host name: the host.
std::string feed_host(const std::string& name, const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) fail(name, "not an https address");
  auto rest = std::string_view(url).substr(scheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) fail(name, "no path");
  auto host = rest.substr(0, slash);
  if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) fail(name, "not a plain host name");
  return std::string(host);
}

// "127.0.0.1:<port>" or "[::1]:<port>": the same text.
std::string loopback_address(const std::string& name, const std::string& address) {
  // Searched from the end because the IPv6 form has colons of its own: "[::1]:8443" splits into
  // "[::1]" and "8443".
  auto colon = address.rfind(':');
  if (colon == std::string::npos) fail(name, "no port");
  const auto host = address.substr(0, colon);
  if (host != "127.0.0.1" && host != "[::1]") fail(name, "not a loopback address");
  const auto port = address.substr(colon + 1);
  // Length and digits are tested before stoul, so it cannot throw on this text; the range left is
  // 1 to 65535.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoul(port) == 0 || std::stoul(port) > 65535) {
    fail(name, "not a port");
  }
  return address;
}

std::string read_file(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(name, "cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls the script once in the first page of each of its windows that loads.
class PageScript final : public appshell::Plugin {
 public:
  PageScript(std::set<std::string> windows, std::string body) : windows_(std::move(windows)), body_(std::move(body)) {}

  std::string name() const override { return "testbuild-page-script"; }

  // May come again for a window whose page loads anew; ran_ lets only the first one through. The
  // label is recorded before the call, so a failed script is not tried again.
  void on_webview_ready(appshell::WebviewWindow& window) override {
    const std::string label = window.label();
    {
      // The lock covers only the look-up in ran_ and is released before the call into the window.
      std::lock_guard lock(mutex_);
      if (!windows_.contains(label) || !ran_.insert(label).second) return;
    }
    // The callback holds its own copy of the label, as it may run after this method has returned.
    // A call that could not be sent is reported below instead.
    auto sent = window.eval_function(body_, nullptr, [label](appshell::Result<appshell::Json> result) {
      shell::write_stderr_line("[testbuild] page script window=" + label +
                               (result ? " result=" + result->dump() : " error=" + result.error().message));
    });
    if (!sent) shell::write_stderr_line("[testbuild] page script window=" + label + " error=" + sent.error().message);
  }

 private:
  const std::set<std::string> windows_;
  const std::string body_;
  std::mutex mutex_;
  std::set<std::string> ran_;
};

// "a,b,c": the labels, without empty ones.
std::set<std::string> labels_of(const std::string& list) {
  std::set<std::string> out;
  std::string::size_type at = 0;
  // Each round moves past one comma. "a,,b" gives "a" at 0, nothing at 2 and "b" at 3, then stops
  // with at = 5.
  while (at <= list.size()) {
    auto comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (comma > at) out.insert(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

}  // namespace

shell::RunAdditions additions_from_environment() {
  struct Updater {
    std::optional<std::string> feed, host, pubkey, ca_file, address;
  };
  // Shared with the settings callback, which outlives this function.
  auto u = std::make_shared<Updater>();

  if (auto v = variable("TALVENQUIRREL_TESTBUILD_FEED_URL")) {
    u->host = feed_host("TALVENQUIRREL_TESTBUILD_FEED_URL", *v);
    u->feed = *v;
  }
  if (auto v = variable("TALVENQUIRREL_TESTBUILD_PUBKEY")) {
    // Parsed only to check it; the settings get the original text.
    if (auto key = au::MinisignPublicKey::from_base64(*v); !key) {
      fail("TALVENQUIRREL_TESTBUILD_PUBKEY", key.error().message);
    }
    u->pubkey = *v;
  }
  if (auto v = variable("TALVENQUIRREL_TESTBUILD_CA_FILE")) {
    // With an error code, a missing file gives false instead of an exception and so reaches fail.
    std::error_code ec;
    if (!std::filesystem::path(*v).is_absolute() || !std::filesystem::is_regular_file(*v, ec)) {
      fail("TALVENQUIRREL_TESTBUILD_CA_FILE", "not an absolute path of a file");
    }
    u->ca_file = *v;
  }
  if (auto v = variable("TALVENQUIRREL_TESTBUILD_RELEASE_ADDRESS")) {
    u->address = loopback_address("TALVENQUIRREL_TESTBUILD_RELEASE_ADDRESS", *v);
  }

  shell::RunAdditions additions;
  additions.updater_settings = [u](sunset_updater::Settings& s) {
    if (u->feed) {
      // host and feed are set together above, so a feed implies a host.
      s.release_host = *u->host;
      s.feed_url = *u->feed;
    }
    if (u->pubkey) s.plugin.pubkey = *u->pubkey;
    if (!u->ca_file && !u->address) return;
    const std::string connect_to = u->address ? s.release_host + ":443:" + *u->address : std::string();
    // Empty strings stand for values not given, and the callback leaves those client fields alone.
    s.extra_client_setup = [ca = u->ca_file.value_or(""), connect_to](au::ClientSettings& client) {
      if (!ca.empty()) client.ca_file = ca;
      if (!connect_to.empty()) client.connect_to = {connect_to};
    };
  };

  if (auto path = variable("TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT")) {
    // Read once at start; later changes to the file have no effect on this run.
    std::string body = read_file("TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT", *path);
    auto windows = labels_of(variable("TALVENQUIRREL_TESTBUILD_PAGE_WINDOW").value_or("popup-update"));
    if (windows.empty()) fail("TALVENQUIRREL_TESTBUILD_PAGE_WINDOW", "no window label");
    // Captures copies, so each call can build a plugin with its own record of windows served.
    additions.plugins = [windows, body](appshell::Builder& builder) {
      builder.plugin(std::make_unique<PageScript>(windows, body));
    };
  }
  return additions;
}

}  // namespace tq_testbuild
