/*
 * Decides which web addresses and folders may be passed to a Launcher. open_url is a plain
 * function that runs check_url first. The page's command deals only with folders: it checks the
 * whole list with check_folder on the calling thread, then calls the launcher from a blocking
 * task, which answers the page.
 */
#include "appshell/plugins/opener.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "../common/text.hpp"

namespace appshell::plugins::opener {

namespace {

constexpr std::size_t kMaxUrl = 32 * 1024;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

}  // namespace

Status check_url(std::string_view url) {
  if (url.empty()) return Error("an empty address cannot be opened");
  if (url.size() > kMaxUrl) return Error("the address is too long to open");
  if (!detail::valid_utf8(url)) return Error("the address is not valid UTF-8");
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return Error("the address contains spaces or control characters");

  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::size_t colon = 0;
  // Stops at the first colon. "example.com" has none and "/x:y" fails on its first character, so
  // both count as having no scheme; "example.com:80" yields the scheme "example.com", which is
  // refused further down.
  while (colon < url.size() && url[colon] != ':') {
    char c = url[colon];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (colon > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return Error("only http, https and mailto addresses can be opened (this one has no scheme)");
    ++colon;
  }
  if (colon == 0 || colon == url.size())
    return Error("only http, https and mailto addresses can be opened (this one has no scheme)");
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // A mailto address has no host, so the checks below do not apply to it.
  if (scheme == "mailto") return {};
  if (scheme != "http" && scheme != "https")
    return Error("only http, https and mailto addresses can be opened, not " + scheme + ":");
  if (rest.substr(0, 2) != "//") return Error("a web address needs a host");
  std::string_view authority = rest.substr(2);
  // Without a path, query or fragment the search gives npos, and substr then keeps everything.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return Error("a web address needs a host");
  return {};
}

Status check_folder(std::string_view path) {
  if (path.empty() || path.front() != '/') return Error("only an absolute folder path can be shown");
  // c_str() would end at the NUL, and stat would then test a shorter path than the one given.
  if (path.find('\0') != std::string_view::npos) return Error("the folder path contains a NUL byte");
  std::string p(path);
  struct stat st {};
  // stat follows symbolic links, so a link to a folder passes.
  if (::stat(p.c_str(), &st) != 0) return Error("the folder does not exist: " + p);
  if (!S_ISDIR(st.st_mode)) return Error("not a folder: " + p);
  return {};
}

Status open_url(Launcher& launcher, const std::string& url) {
  if (auto st = check_url(url); !st) return st;
  return launcher.open_url(url);
}

namespace {

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(Options options) : launcher_(std::move(options.launcher)) {
    // Fills in the default once, so `handle` can use launcher_ without testing it.
    if (!launcher_) launcher_ = system_launcher();
  }

  std::string name() const override { return "opener"; }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command != "reveal_item_in_dir") {
      invoke.reject("opener." + std::string(command) + " is not supported on this platform");
      return true;
    }
    auto paths = invoke.arg_json("paths");
    if (!paths) return invoke.reject(paths.error()), true;
    if (!paths->is_array() || paths->empty())
      return invoke.reject(invoke.arg_error("paths", "expected a non-empty list of folder paths")), true;
    std::vector<std::string> folders;
    for (const auto& p : *paths) {
      if (!p.is_string()) return invoke.reject(invoke.arg_error("paths", "every path must be a string")), true;
      std::string folder = p.get<std::string>();
      // Every path is checked before anything is shown.
      if (auto st = check_folder(folder); !st) return invoke.reject(st.error()), true;
      folders.push_back(std::move(folder));
    }
    // The file manager may take its time to answer: off the UI thread.
    auto call = std::make_shared<Invoke>(std::move(invoke));
    // The task holds its own launcher reference and a copy of the folders, so it does not depend
    // on the plugin still existing.
    auto launcher = launcher_;
    (void)call->app().runtime().spawn_blocking([call, launcher, folders] {
      Status st = launcher->reveal(folders);
      if (st) call->resolve(nullptr);
      else call->reject(st.error());
    });
    return true;
  }

 private:
  std::shared_ptr<Launcher> launcher_;
};

}  // namespace

std::unique_ptr<Plugin> init(Options options) { return std::make_unique<OpenerPlugin>(std::move(options)); }

}  // namespace appshell::plugins::opener
