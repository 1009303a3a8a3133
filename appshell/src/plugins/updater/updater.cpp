// Feed check, package download with verification, and installation.
#include <algorithm>
#include <cctype>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {
namespace {

// Finds a newer release in a feed, downloads its package and passes it to an installer.
// UpdaterBuilder gathers settings and checks them in build, which copies them into an Updater.
// check asks the endpoints in turn and returns a Release that carries the public key, timeout,
// client hook and installer along. download and install therefore work from that Release, and each
// verifies the signature over the bytes it handles.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An https URL with a non-empty authority.
bool https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || !iequals(url.substr(0, kScheme.size()), kScheme)) return false;
  auto rest = url.substr(kScheme.size());
  auto end = rest.find_first_of("/?#");
  // Spaces, line breaks and other control characters are refused anywhere in the URL. The cast
  // keeps bytes above 0x7F from turning negative and being refused with them.
  return !rest.substr(0, end).empty() &&
         std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// Absent and null both give an empty optional, and a value of another type is an error. Callers
// must test the outer Result before looking at the inner optional.
Result<std::optional<std::string>> optional_string(const nlohmann::json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return Error(std::string("feed member ") + name + " is not a string");
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

// Settled when the code is built, not by the machine it runs on: an i686 build on a 64-bit system
// still looks for i686. The result, such as linux-x86_64, has to equal a key under the feed's
// platforms.
std::string default_target() {
#if defined(__linux__)
  constexpr const char* os = "linux";
#elif defined(_WIN32)
  constexpr const char* os = "windows";
#elif defined(__APPLE__)
  constexpr const char* os = "darwin";
#else
  constexpr const char* os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr const char* arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  constexpr const char* arch = "i686";
#else
  constexpr const char* arch = "unknown";
#endif
  return std::string(os) + "-" + arch;
}

// The feed is checked as a whole, so a malformed entry for another platform fails it too. A
// missing entry for target is no error here: release.target stays empty and check deals with it.
Result<Release> parse_feed(std::string_view body, std::string_view target) {
  auto doc = parse_json_strict(body);
  if (!doc || !doc->is_object()) return Error("feed is not a JSON object");
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return Error("feed has no version");
  Release release;
  release.version = version->get<std::string>();
  if (!SemVer::parse(release.version)) return Error("feed version is not a semantic version");
  auto notes = optional_string(*doc, "notes");
  if (!notes) return std::move(notes).error();
  release.notes = *notes;
  auto pub_date = optional_string(*doc, "pub_date");
  if (!pub_date) return std::move(pub_date).error();
  if (*pub_date && !parse_rfc3339(**pub_date)) return Error("feed pub_date is not an RFC 3339 date-time");
  release.pub_date = *pub_date;

  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return Error("feed has no platforms");
  for (const auto& [key, entry] : platforms->items()) {
    // For an entry that is not an object, end() only fills the variable; the condition below tests
    // is_object first, so neither iterator is dereferenced then.
    auto url = entry.is_object() ? entry.find("url") : entry.end();
    auto signature = entry.is_object() ? entry.find("signature") : entry.end();
    if (!entry.is_object() || url == entry.end() || !url->is_string() || url->get_ref<const std::string&>().empty() ||
        signature == entry.end() || !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
      return Error("feed entry " + key + " needs a url and a signature");
    }
    if (key == target) {
      release.target = key;
      release.download_url = url->get<std::string>();
      release.signature = signature->get<std::string>();
    }
  }
  return release;
}

ClientSettings client_settings_for(const Release& release) {
  ClientSettings s;
  // Set before the hook runs, so the hook can see the timeout and replace it.
  s.timeout = release.timeout;
  if (release.configure_client) release.configure_client(s);
  return s;
}

// --- builder and check ---------------------------------------------------

UpdaterBuilder::UpdaterBuilder(Config config, std::string current_version)
    : config_(std::move(config)), current_version_(std::move(current_version)) {}

// Replaces the configured endpoints rather than adding to them; they are not checked until build.
UpdaterBuilder& UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  config_.endpoints = std::move(urls);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::milliseconds t) {
  timeout_ = t;
  return *this;
}
UpdaterBuilder& UpdaterBuilder::configure_client(ClientHook hook) {
  hook_ = std::move(hook);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::target(std::string target) {
  target_ = std::move(target);
  return *this;
}
// With a null pointer, build falls back to LinuxInstaller.
UpdaterBuilder& UpdaterBuilder::installer(std::shared_ptr<Installer> installer) {
  installer_ = std::move(installer);
  return *this;
}

// Checking here instead of in the setters lets them be called in any order. The settings are
// copied, so the builder can be changed and used again without touching an Updater already built.
Result<Updater> UpdaterBuilder::build() const {
  if (config_.endpoints.empty()) return Error("no update endpoint configured");
  for (const auto& e : config_.endpoints) {
    if (!https_url(e)) return Error("update endpoint is not an https URL: " + e);
  }
  auto current = SemVer::parse(current_version_);
  if (!current) return Error("running version is not a semantic version: " + current_version_);
  Updater u;
  u.endpoints_ = config_.endpoints;
  u.pubkey_ = config_.pubkey;
  u.current_version_ = current_version_;
  u.current_ = *current;
  u.timeout_ = timeout_;
  u.hook_ = hook_;
  u.target_ = target_.empty() ? default_target() : target_;
  u.installer_ = installer_ ? installer_ : std::make_shared<LinuxInstaller>();
  return u;
}

// A transport error, a bad status, a malformed feed or a missing platform entry moves on to the
// next endpoint, and the last such error is returned if the list runs out. An endpoint that
// reports no newer version ends the search with an empty optional.
Result<std::optional<Release>> Updater::check() const {
  Error last("no update endpoint answered");
  for (const auto& endpoint : endpoints_) {
    http::Request req;
    req.url = endpoint;
    req.headers = {{"Accept", "application/json"}};
    req.settings.timeout = timeout_;
    if (hook_) hook_(req.settings);
    // Set on the request and not in its settings, so the hook, which sees only the settings,
    // cannot change it.
    req.max_body = kMaxFeedBytes;
    auto resp = http::perform(req);
    if (!resp) {
      last = std::move(resp).error();
      continue;
    }
    if (resp->status == 204) return std::optional<Release>{};
    if (resp->status < 200 || resp->status > 299) {
      last = Error("feed answered status " + std::to_string(resp->status), static_cast<int>(resp->status));
      continue;
    }
    auto release = parse_feed(resp->body, target_);
    if (!release) {
      last = std::move(release).error();
      continue;
    }
    auto offered = SemVer::parse(release->version);  // parse_feed checked it
    // An equal or older version means no update: with 1.2.0 running, both 1.2.0 and 1.1.9 end
    // here. This comes before the target test, so a missing platform entry matters only for a
    // newer version.
    if (!offered || compare(*offered, current_) != std::strong_ordering::greater) return std::optional<Release>{};
    if (release->target.empty()) {
      last = Error("feed has no entry for " + target_);
      continue;
    }
    // The key comes from the application's configuration and not from the feed, so a feed cannot
    // name the key its own package is checked with.
    release->pubkey = pubkey_;
    release->timeout = timeout_;
    release->configure_client = hook_;
    release->installer = installer_;
    return std::optional<Release>{std::move(*release)};
  }
  return last;
}

// --- download and install ------------------------------------------------

Result<std::vector<std::uint8_t>> download(const Release& release, const ChunkObserver& on_chunk) {
  http::Request req;
  req.url = release.download_url;
  req.headers = release.headers;
  // An Accept header already in the release wins, however its name is capitalised.
  if (std::none_of(req.headers.begin(), req.headers.end(), [](const auto& h) { return iequals(h.first, "Accept"); })) {
    req.headers.emplace_back("Accept", "application/octet-stream");
  }
  req.settings = client_settings_for(release);
  req.max_body = kMaxPackageBytes;
  // A length that does not parse is an unknown length, not a failure: the
  // body is read to its end and checked against the length here.
  req.read_to_close = true;

  std::vector<std::uint8_t> buffer;
  bool first = true;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  // Runs for chunks of the body and returns false to refuse one. The status test keeps the body of
  // an error page out of the buffer and away from the observer.
  auto sink = [&](const http::Response& head, std::string_view chunk) {
    if (head.status < 200 || head.status > 299) return false;
    // The length is read once, with the first chunk. If no chunk comes it stays unknown, and the
    // signature check decides on the empty buffer.
    if (first) {
      first = false;
      content_length = parse_content_length(head.content_length);
      if (content_length && *content_length > kMaxPackageBytes) return false;
      // Comes after the limit test, so an announced length cannot reserve more than
      // kMaxPackageBytes.
      if (content_length) buffer.reserve(static_cast<std::size_t>(*content_length));
    }
    received += chunk.size();
    // Refusing needs no flag: received now differs from content_length, so the comparison after
    // the transfer fails as well. The same holds for a length over the limit, where received is
    // still 0.
    if (content_length && received > *content_length) return false;
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    // The observer runs before the signature is checked, so it gets sizes only and not the bytes;
    // the total is empty when the length is unknown.
    if (on_chunk) on_chunk(chunk.size(), content_length);
    return true;
  };
  auto resp = http::perform(req, sink);
  if (!resp) return std::move(resp).error();
  if (resp->status < 200 || resp->status > 299) {
    return Error("package download answered status " + std::to_string(resp->status), static_cast<int>(resp->status));
  }
  // With 1000 bytes announced and 900 received this names the cause, where the signature check
  // would only report a mismatch. An unknown length skips it.
  if (content_length && received != *content_length) return Error("the package ended before its announced length");
  if (auto verified = verify_minisign(release.pubkey, release.signature, buffer); !verified) {
    return verified.error();
  }
  return buffer;
}

// Verifies again although download has done so, because the bytes were in the caller's hands in
// between and LinuxInstaller does not check them.
Status install(const Release& release, std::span<const std::uint8_t> bytes) {
  if (auto verified = verify_minisign(release.pubkey, release.signature, bytes); !verified) {
    return verified.error();
  }
  if (!release.installer) return Error("no installer for this release");
  return release.installer->install(release, bytes);
}

}  // namespace appshell::updater
