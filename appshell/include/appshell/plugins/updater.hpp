// The updater plugin: signed application updates from a release feed.
//
// An application configures the plugin with its feed endpoints and the
// minisign public key that signs its packages. The plugin
//   - fetches the release feed over HTTPS (libcurl) and picks the entry of the
//     running platform, comparing the feed's version with the running one;
//   - downloads a release's package into memory, reporting every chunk, and
//     verifies its minisign signature (Ed25519 through libsodium) before a
//     single byte is handed back;
//   - installs verified bytes: the package is written to a fresh private
//     folder and started with fixed arguments (on Linux detached, on Windows
//     through the system's shell), then the process ends.
//
// Feed document (the plugin's standard form):
//   { "version": "1.2.3", "notes": "..."?, "pub_date": "<RFC 3339>"?,
//     "platforms": { "<os>-<arch>": { "url": "https://...", "signature": "<base64 of a .minisig file>" } } }
//
// Everything here is blocking; run it off the UI thread. Errors are values.
//
// The plugin object ("updater", plugins::updater::init) reads and checks the
// manifest's configuration {"endpoints": [https URLs], "pubkey": "<Base64 of
// a minisign public-key file>"} when the application is built and keeps it
// for the application; it grants pages no commands of its own.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace appshell {
class AppHandle;
class Plugin;
}  // namespace appshell

namespace appshell::updater {

using platform::Error;
using platform::Result;
using platform::Status;

// ---------------------------------------------------------------------------
// Configuration (the manifest's updater section)

struct Config {
  std::vector<std::string> endpoints;  // feed addresses, tried in order
  std::string pubkey;                  // Base64 of a minisign public-key file
};

// Reads the manifest's configuration of the plugin. Errors: not an object,
// an unknown member, endpoints that are not https URLs, a pubkey that is not
// a minisign public key.
Result<Config> parse_config(const nlohmann::json& config);

// Upper bounds on what the plugin accepts from the network.
inline constexpr std::uint64_t kMaxFeedBytes = 1ull << 20;       // 1 MiB
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;  // 512 MiB

// The platform key under which a feed lists this build's package.
std::string default_target();

// ---------------------------------------------------------------------------
// Strict JSON

// Parses one JSON value. Refuses a leading byte-order mark, a member given
// twice in any object, and anything but white space after the value.
std::optional<nlohmann::json> parse_json_strict(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view bytes);

// ---------------------------------------------------------------------------
// RFC 3339 date-times

// An instant: whole seconds since the epoch (UTC) and a fraction.
struct Instant {
  std::chrono::sys_seconds seconds{};
  std::uint32_t nanos = 0;  // 0 .. 999'999'999

  static Instant from(std::chrono::system_clock::time_point tp);
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// YYYY-MM-DD("T"|"t")HH:MM:SS[.fraction]("Z"|"z"|("+"|"-")HH:MM), with a real
// calendar date and time; the offset is applied. A leap second (:60) counts as
// the last instant of its minute. Anything else (a date alone, a space for
// the separator) is refused.
std::optional<Instant> parse_rfc3339(std::string_view text);

// ---------------------------------------------------------------------------
// Semantic versions (strict: no leading "v", no leading zeros in numbers)

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  static std::optional<SemVer> parse(std::string_view text);
};

// Total order: major, minor, patch; then pre-release by precedence (a version
// without one ranks higher); then build metadata (none ranks lower, then
// identifier by identifier as for pre-releases).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

// ---------------------------------------------------------------------------
// minisign signatures

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // `text` is the key file ("untrusted comment: ...", then the key line).
  static Result<MinisignPublicKey> from_file_text(std::string_view text);
  // `b64` is the Base64 of the key file, as configured.
  static Result<MinisignPublicKey> from_base64(std::string_view b64);
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": signs BLAKE2b-512 of the message; "Ed": the message
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  static Result<MinisignSignature> from_file_text(std::string_view text);
  static Result<MinisignSignature> from_base64(std::string_view b64);
};

// Checks the key id, the signature over the message and the global signature
// over the signature and the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> message);
// Both arguments as configured and as carried by a feed (Base64 of the files).
Status verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64,
                       std::span<const std::uint8_t> message);

// ---------------------------------------------------------------------------
// HTTP (libcurl)

struct ClientSettings {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // whole request
  bool follow_redirects = false;
  std::string user_agent = "appshell-updater";
  std::string protocols = "https";  // libcurl protocol list allowed for the request
  bool bypass_proxy = false;        // true for loopback peers
  // For tests only (set in code, never from the environment):
  std::string ca_file;                  // trust anchors instead of the system's
  std::vector<std::string> connect_to;  // libcurl CONNECT_TO entries "HOST:PORT:ADDR:PORT"
};

// Adjusts the settings of every client the plugin builds for a release.
using ClientHook = std::function<void(ClientSettings&)>;

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // GET or POST
  std::string url;
  Headers headers;
  ClientSettings settings;
  std::uint64_t max_body = kMaxFeedBytes;  // larger bodies fail the request
  // The body is read to its end whatever the Content-Length header says (the
  // raw value is still in the response): the request goes over HTTP/1.1 and
  // asks the server to close the connection after the response, which then
  // marks the body's end. The caller checks the length it reads itself.
  bool read_to_close = false;
};

struct Response {
  long status = 0;
  std::optional<std::string> content_length;  // raw header value, white space trimmed
  std::string body;                           // empty when a chunk sink took the body
};

// Called for every body chunk as the client delivers it; the response head
// (status, headers) is complete by then. Returning false aborts the transfer.
using ChunkSink = std::function<bool(const Response& head, std::string_view chunk)>;

// Performs one request on a client of its own. A transport failure, the time-
// out or an oversized body is an error; any status is a response.
Result<Response> perform(const Request& request, const ChunkSink& sink = {});

}  // namespace http

// The "Content-Length" value when it is visible ASCII and an unsigned decimal
// integer (one optional leading "+", digits only, no overflow).
std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> raw);

// ---------------------------------------------------------------------------
// Releases

class Installer;

struct Release {
  std::string version;               // the feed's version text
  std::optional<std::string> notes;  // the feed's notes, if any
  std::optional<std::string> pub_date;
  std::string target;        // platform key the entry was chosen by
  std::string download_url;  // exactly as the feed gives it
  std::string signature;     // Base64 of the .minisig file
  std::string pubkey;        // the configured key the package must verify against
  http::Headers headers;     // extra request headers for the package
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  ClientHook configure_client;  // applied to every client built for this release
  std::shared_ptr<Installer> installer;  // from the updater that found it
};

// Parses a feed document and picks `target`'s entry; the release's target,
// download address and signature stay empty when the feed has none (a check
// only needs it for a newer version). Errors: not strict JSON, not an object,
// a member of the wrong type, a version that is not a strict semantic
// version, an unparsable pub_date, a platform entry without a url and a
// signature.
Result<Release> parse_feed(std::string_view body, std::string_view target);

// Called for each package chunk: its length, and the response's
// Content-Length as parse_content_length reads it.
using ChunkObserver = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

// Starts verified packages. The default for Linux is LinuxInstaller (the
// Windows form is WindowsInstaller).
class Installer {
 public:
  virtual ~Installer() = default;
  // On success a real installer ends the process and does not return.
  virtual Status install(const Release& release, std::span<const std::uint8_t> verified) = 0;
};

// Writes the package into a fresh 0700 folder (under $XDG_RUNTIME_DIR, the
// cache folder or the temporary folder, skipping file systems mounted
// noexec), starts it in a session of its own with the arguments
// <package> --passive --wait-pid <this process id>, stdin from /dev/null and
// no other inherited descriptors but stdout and stderr, and then calls the
// exit hook with 0 (default: flush stdio, _exit).
class LinuxInstaller final : public Installer {
 public:
  using ExitHook = std::function<void(int code)>;
  struct Options {
    std::vector<std::string> base_dirs;  // empty: the default candidates
    ExitHook exit;                       // empty: the default exit
  };
  LinuxInstaller() = default;
  explicit LinuxInstaller(Options options) : options_(std::move(options)) {}

  Status install(const Release& release, std::span<const std::uint8_t> verified) override;

  // Where the last install wrote the package and the id of the started
  // process (for tests that replace the exit hook).
  struct Started {
    std::string package_path;
    int pid = -1;
  };
  std::optional<Started> last_started() const { return last_; }

 private:
  Options options_;
  std::optional<Started> last_;
};

#ifdef _WIN32
// Writes the package as "update-installer.exe" into a fresh folder of its
// own under the temporary folder (or `base_dir`), which only the current
// user may open, and starts it through the system's shell (an installer that
// needs administrator rights gets the system's prompt) with the arguments
// --passive --wait-pid <this process id>, in its own folder; then calls the
// exit hook with 0 (default: flush stdio, ExitProcess). Nothing is started
// when writing fails, and the folder is removed again.
class WindowsInstaller final : public Installer {
 public:
  using ExitHook = std::function<void(int code)>;
  struct Options {
    std::string base_dir;  // UTF-8; empty: the temporary folder
    ExitHook exit;         // empty: the default exit
  };
  WindowsInstaller() = default;
  explicit WindowsInstaller(Options options) : options_(std::move(options)) {}

  Status install(const Release& release, std::span<const std::uint8_t> verified) override;

  // Where the last install wrote the package and the id of the started
  // process (for tests that replace the exit hook).
  struct Started {
    std::string package_path;  // UTF-8
    std::uint32_t pid = 0;
  };
  std::optional<Started> last_started() const { return last_; }

 private:
  Options options_;
  std::optional<Started> last_;
};
#endif

class Updater;

// Builds an updater from the configuration; every setting can be overridden.
class UpdaterBuilder {
 public:
  UpdaterBuilder(Config config, std::string current_version);

  UpdaterBuilder& endpoints(std::vector<std::string> urls);
  UpdaterBuilder& timeout(std::chrono::milliseconds t);
  UpdaterBuilder& configure_client(ClientHook hook);
  UpdaterBuilder& target(std::string target);
  UpdaterBuilder& installer(std::shared_ptr<Installer> installer);

  // Errors: no endpoint, an endpoint that is not an https URL, a running
  // version that is not a strict semantic version.
  Result<Updater> build() const;

 private:
  Config config_;
  std::string current_version_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
  ClientHook hook_;
  std::string target_;
  std::shared_ptr<Installer> installer_;
};

class Updater {
 public:
  // Asks the endpoints in order; the first that answers decides. No newer
  // release (status 204, or a version not above the running one) is nullopt.
  // Errors: every endpoint failed (transport, time-out, a status other than
  // 2xx, redirects included, a bad or oversized document, a newer version
  // without an entry for this platform).
  Result<std::optional<Release>> check() const;

  const std::string& current_version() const { return current_version_; }

 private:
  friend class UpdaterBuilder;
  Updater() = default;

  std::vector<std::string> endpoints_;
  std::string pubkey_;
  std::string current_version_;
  SemVer current_;
  std::chrono::milliseconds timeout_{};
  ClientHook hook_;
  std::string target_;
  std::shared_ptr<Installer> installer_;
};

// Fetches the release's package (GET with its headers; "Accept:
// application/octet-stream" unless they carry an Accept header), calls
// `on_chunk` for every chunk, and verifies the whole body against the
// release's key. Only verified bytes are returned. Errors: a status other than
// 2xx (redirects are not followed unless the client hook asks for it), a
// transport failure or the time-out, a body over kMaxPackageBytes or over its
// Content-Length, a bad signature.
Result<std::vector<std::uint8_t>> download(const Release& release, const ChunkObserver& on_chunk);

// Verifies the bytes again against the release's key and hands them to the
// release's installer. Nothing unverified is ever written or started.
Status install(const Release& release, std::span<const std::uint8_t> bytes);

// The settings a client for `release` is built with.
ClientSettings client_settings_for(const Release& release);

}  // namespace appshell::updater

namespace appshell::plugins::updater {

// The plugin object; register it on the builder. Building the application
// fails when the manifest's configuration of "updater" is missing or wrong.
std::unique_ptr<Plugin> init();

// The configuration the plugin read at init. An error when the plugin is not
// registered. Any thread.
platform::Result<appshell::updater::Config> config(const AppHandle& app);

}  // namespace appshell::plugins::updater
