// What leaves the application: shell.open takes only http, https and mailto
// addresses; the opener shows only existing absolute folders. Refused input
// never reaches the launcher.
#include "appshell/plugins/opener.hpp"

#include <mutex>

#include "../../../src/plugins/common/text.hpp"
#include "../support/plugin_harness.hpp"
#include "appshell/plugins/shell.hpp"

namespace appshell::plugin_test {
namespace {

// Takes the place of the system's launcher and notes each call, so a test can check what got past
// the plugins' checks. The mutex guards all three fields, so the lists can be read whichever
// thread the commands run on.
class RecordingLauncher final : public plugins::opener::Launcher {
 public:
  Status open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    return {};
  }
  // The folders are recorded before the failure is returned, so a failed call shows up in
  // `revealed()` too.
  Status reveal(const std::vector<std::string>& folders) override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(folders);
    if (fail_reveal_) return Error("the file manager is gone");
    return {};
  }
  // Returns a copy made under the lock; a reference would let the caller read the list while
  // another call appends to it.
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::vector<std::string>> revealed() {
    std::lock_guard lock(mutex_);
    return revealed_;
  }
  // Stays in force for the rest of the launcher's life, as nothing resets the flag.
  void fail_reveal() {
    std::lock_guard lock(mutex_);
    fail_reveal_ = true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::vector<std::string>> revealed_;
  bool fail_reveal_ = false;
};

// Both plugins get the same launcher, so whatever either of them lets through ends up in one
// record.
struct OpenerApp {
  // Declared before `app`, whose initialiser passes it to the plugins.
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  App app = make();

  App make() {
    Builder b;
    b.plugin(plugins::shell::init({launcher}));
    b.plugin(plugins::opener::init({launcher}));
    return App(std::move(b), {"shell|open", "shell|execute", "opener|reveal_item_in_dir"});
  }
};

TEST(ShellOpen, OpensOnlyWebAndMailAddresses) {
  OpenerApp o;
  // These reach the launcher exactly as written: the comparison after the loops expects even the
  // upper-case address without any change.
  const char* accepted[] = {
      "https://talvenquirrel.app/download?utm_source=talvenquirrel_app&utm_content=about",
      "http://localhost:8080/",
      "HTTPS://EXAMPLE.COM",
      "https://user@example.com/",
      "mailto:support@example.com?subject=Hello%20there",
  };
  struct Refused {
    const char* url;
    const char* why;
  } refused[] = {
      {"file:///etc/passwd", "only http, https and mailto addresses can be opened, not file:"},
      {"javascript:alert(1)", "only http, https and mailto addresses can be opened, not javascript:"},
      {"JavaScript:alert(1)", "only http, https and mailto addresses can be opened, not javascript:"},
      {"data:text/html,<script>x</script>", "only http, https and mailto addresses can be opened, not data:"},
      {"vscode://open?x", "only http, https and mailto addresses can be opened, not vscode:"},
      {"example.com/page", "only http, https and mailto addresses can be opened (this one has no scheme)"},
      {"/etc/passwd", "only http, https and mailto addresses can be opened (this one has no scheme)"},
      {"//evil.example/x", "only http, https and mailto addresses can be opened (this one has no scheme)"},
      {"../relative", "only http, https and mailto addresses can be opened (this one has no scheme)"},
      {"https:", "a web address needs a host"},
      {"https:/example.com", "a web address needs a host"},
      {"http:///path", "a web address needs a host"},
      {"https://user@/", "a web address needs a host"},
      {" https://example.com", "the address contains spaces or control characters"},
      {"https://example.com/\nx", "the address contains spaces or control characters"},
      {"", "an empty address cannot be opened"},
  };
  for (const char* url : accepted) {
    auto r = o.app.call("main", "plugin:shell|open", {{"url", url}});
    EXPECT_TRUE(r.ok) << url << ": " << r.error;
  }
  for (const auto& c : refused) {
    // Sent from another window than the accepted addresses, so the checks are seen at work for
    // both labels.
    auto r = o.app.call("hud", "plugin:shell|open", {{"url", c.url}});
    ASSERT_FALSE(r.ok) << c.url;
    EXPECT_EQ(r.error, c.why) << c.url;
  }
  // Equality covers two things at once: the accepted addresses arrived unaltered and in order, and
  // not one of the refused ones was passed on.
  EXPECT_EQ(o.launcher->urls(), std::vector<std::string>(std::begin(accepted), std::end(accepted)));
  // Pages cannot send broken UTF-8 (their JSON replaces it); native callers can.
  EXPECT_EQ(plugins::opener::check_url("https://exa\xffmple.com").error().message, "the address is not valid UTF-8");
  auto wrong_type = o.app.call("main", "plugin:shell|open", {{"url", 5}});
  ASSERT_FALSE(wrong_type.ok);
  // Only the start is compared; the rest of the message describes the type error and is left open.
  EXPECT_EQ(wrong_type.error.get<std::string>().rfind("invalid args `url` for command `plugin:shell|open`: ", 0), 0u);
  EXPECT_EQ(o.app.call("main", "plugin:shell|execute", {{"program", "sh"}}).error,
            "shell.execute is not supported on this platform");
}

TEST(OpenerReveal, ShowsOnlyExistingAbsoluteFoldersAndAllOrNothing) {
  TempDir dir;
  // An existing path that is no folder, for the "not a folder" case below.
  write_text(dir / "file.txt", "x");
  OpenerApp o;

  auto ok = o.app.call("main", "plugin:opener|reveal_item_in_dir", {{"paths", {dir.path()}}});
  ASSERT_TRUE(ok.ok) << ok.error;

  // `paths` is raw JSON so that a case can also hold a bare string, an empty list or a number. The
  // list that pairs a good folder with a relative one must fail as a whole, without showing the
  // good one.
  struct Refused {
    Json paths;
    std::string why;
  } refused[] = {
      {Json::array({"relative/folder"}), "only an absolute folder path can be shown"},
      {Json::array({"-rf"}), "only an absolute folder path can be shown"},
      {Json::array({dir / "missing"}), "the folder does not exist: " + (dir / "missing")},
      {Json::array({dir / "file.txt"}), "not a folder: " + (dir / "file.txt")},
      {Json::array({dir.path(), "relative"}), "only an absolute folder path can be shown"},
      {Json::array(), "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: expected a non-empty list of folder paths"},
      {Json("/tmp"), "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: expected a non-empty list of folder paths"},
      {Json::array({1}), "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: every path must be a string"},
  };
  for (const auto& c : refused) {
    auto r = o.app.call("main", "plugin:opener|reveal_item_in_dir", {{"paths", c.paths}});
    ASSERT_FALSE(r.ok) << c.paths;
    EXPECT_EQ(r.error, c.why) << c.paths;
  }
  // The single entry comes from the successful call at the top, so the mixed list did not get its
  // valid folder shown.
  EXPECT_EQ(o.launcher->revealed(), (std::vector<std::vector<std::string>>{{dir.path()}}));

  // Has to follow the comparison above, because the launcher records a failing call as well. The
  // launcher's own message must reach the page unchanged.
  o.launcher->fail_reveal();
  EXPECT_EQ(o.app.call("main", "plugin:opener|reveal_item_in_dir", {{"paths", {dir.path()}}}).error,
            "the file manager is gone");
}

// A space becomes %20, and a literal % becomes %25 so that it cannot be read as the start of an
// escape. "ü" is two bytes in UTF-8 and gives %C3%BC. Left plain, # and ? would begin a fragment
// or a query; the slashes stay as separators.
TEST(OpenerReveal, FolderUrisEncodeEveryByteOutsideThePlainSet) {
  EXPECT_EQ(plugins::detail::file_uri("/home/u/My Plugins/50%/ü#?"),
            "file:///home/u/My%20Plugins/50%25/%C3%BC%23%3F");
}

}  // namespace
}  // namespace appshell::plugin_test
