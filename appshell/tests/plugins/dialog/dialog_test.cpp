// The dialogs plugin over a scripted backend: what pages get back, what the
// backend is asked, and which options are refused.
#include "appshell/plugins/dialog.hpp"

#include "../support/plugin_harness.hpp"

namespace appshell::plugin_test {
namespace {

using plugins::dialog::ScriptedDialogs;

// Calls the page-facing dialog commands with a scripted backend in place of real dialogs.
// ScriptedDialogs serves both ends: a test queues answers on it, the plugin takes one per dialog
// in that order, and `asked` then shows the requests as the plugin passed them on. Test and plugin
// share it through one pointer, which must exist before `make` builds the application, so
// `dialogs` has to stay declared above `app`. Options are checked before the backend is reached,
// so malformed ones give an error and leave no request.
struct DialogApp {
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  App app = make();

  App make() {
    Builder b;
    b.plugin(plugins::dialog::init(dialogs));
    return App(std::move(b), {"dialog|open", "dialog|save", "dialog|message"});
  }
};

TEST(DialogPlugin, AnswersWithThePathsTheUserChoseOrNullWhenCancelled) {
  DialogApp d;
  // The order matters, since each answer goes to the next call below, whichever command that is.
  d.dialogs->answer("/home/u/a.wav");
  d.dialogs->answer(std::vector<std::string>{"/home/u/a.wav", "/home/u/b.wav"});
  d.dialogs->cancel();
  d.dialogs->answer("/home/u/out.zip");
  d.dialogs->answer("relative/path.zip");  // a backend answer that is not absolute counts as nothing

  EXPECT_EQ(d.app.call("main", "plugin:dialog|open", {{"options", Json::object()}}).value, "/home/u/a.wav");
  // With `multiple` the page gets a list, where the single choice above came back as a bare
  // string.
  EXPECT_EQ(d.app.call("main", "plugin:dialog|open", {{"options", {{"multiple", true}}}}).value,
            (Json{"/home/u/a.wav", "/home/u/b.wav"}));
  auto cancelled = d.app.call("hud", "plugin:dialog|open", {{"options", {{"directory", true}}}});
  // Cancelling is not an error: the command succeeds and its value is null.
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(d.app.call("main", "plugin:dialog|save", {{"options", Json::object()}}).value, "/home/u/out.zip");
  // Leaving out the options altogether is accepted. This call uses up the relative path queued
  // last.
  EXPECT_TRUE(d.app.call("main", "plugin:dialog|save").value.is_null());
  // Nothing scripted any more: cancelled.
  EXPECT_TRUE(d.app.call("main", "plugin:dialog|save").value.is_null());
}

TEST(DialogPlugin, PassesTitleFiltersAndDefaultPathToTheBackend) {
  DialogApp d;
  // Covers two tolerant cases: an option the plugin does not know is ignored, and the leading dot
  // of ".ogg" is dropped, so the backend sees "ogg".
  Json open_options{{"title", "Import transcripts"},
                    {"filters", {{{"name", "Audio"}, {"extensions", {"wav", ".ogg"}}}, {{"name", "All"}, {"extensions", {"*"}}}}},
                    {"defaultPath", "/home/u/Music"},
                    {"multiple", true},
                    {"someFutureOption", 1}};
  // No answer is queued, so this counts as cancelled, yet the request is still recorded for the
  // checks below.
  ASSERT_TRUE(d.app.call("hud", "plugin:dialog|open", {{"options", open_options}}).ok);
  ASSERT_TRUE(d.app.call("main", "plugin:dialog|save",
                         {{"options", {{"defaultPath", "talvenquirrel-logs.zip"},
                                       {"filters", {{{"name", "ZIP archive"}, {"extensions", {"zip"}}}}}}}})
                  .ok);

  auto asked = d.dialogs->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, ScriptedDialogs::Asked::Kind::Open);
  EXPECT_EQ(asked[0].window, "hud");
  EXPECT_EQ(asked[0].open.title, "Import transcripts");
  EXPECT_EQ(asked[0].open.default_path, "/home/u/Music");
  EXPECT_TRUE(asked[0].open.multiple);
  EXPECT_FALSE(asked[0].open.directory);
  using plugins::dialog::Filter;
  EXPECT_EQ(asked[0].open.filters, (std::vector<Filter>{{"Audio", {"wav", "ogg"}}, {"All", {"*"}}}));
  EXPECT_EQ(asked[1].kind, ScriptedDialogs::Asked::Kind::Save);
  // A bare file name is passed on as given; unlike an answer, a default path need not be absolute.
  EXPECT_EQ(asked[1].save.default_path, "talvenquirrel-logs.zip");
  // A title that was not given stays absent instead of becoming an empty string, so the backend
  // can tell the two apart.
  EXPECT_FALSE(asked[1].save.title.has_value());
  EXPECT_EQ(asked[1].save.filters, (std::vector<Filter>{{"ZIP archive", {"zip"}}}));
}

TEST(DialogPlugin, RefusesMalformedOptionsWithoutShowingADialog) {
  DialogApp d;
  struct Case {
    Json options;
    std::string reason;
    // Set for an option that only the open command checks; the loop then leaves save out, where
    // the same value would not be refused with this reason.
    bool open_only = false;
  } cases[] = {
      {Json::array(), "the options must be an object"},
      {{{"title", 3}}, "`title` must be a string"},
      {{{"multiple", "yes"}}, "`multiple` must be a boolean", true},
      {{{"filters", "wav"}}, "`filters` must be a list"},
      {{{"filters", {{{"extensions", {"wav"}}}}}}, "a filter needs a `name` string"},
      {{{"filters", {{{"name", "A"}, {"extensions", {1}}}}}}, "filter extensions must be strings"},
      {{{"filters", {{{"name", "A"}, {"extensions", {"../x"}}}}}}, "a filter extension may not contain any of / * ? [ ] \\"},
      {{{"filters", {{{"name", "A"}, {"extensions", {"w[a]v"}}}}}}, "a filter extension may not contain any of / * ? [ ] \\"},
      {{{"filters", {{{"name", "A"}, {"extensions", {"."}}}}}}, "a filter extension is empty"},
  };
  for (const auto& c : cases) {
    for (const char* cmd : {"plugin:dialog|open", "plugin:dialog|save"}) {
      if (c.open_only && std::string_view(cmd) == "plugin:dialog|save") continue;
      auto r = d.app.call("main", cmd, {{"options", c.options}});
      ASSERT_FALSE(r.ok) << cmd << " " << c.options;
      // Compares the whole message, so the command's full name and the exact reason both have to
      // be right.
      EXPECT_EQ(r.error, std::string("invalid args `options` for command `") + cmd + "`: " + c.reason);
    }
  }
  // Checked once after all cases: a single refused call that still reached the backend would show
  // here.
  EXPECT_TRUE(d.dialogs->asked().empty());
  // The command is granted to the page, so this refusal comes from the plugin and not from the
  // permission check.
  EXPECT_EQ(d.app.call("main", "plugin:dialog|message", {{"message", "hi"}}).error,
            "dialog.message is not supported on this platform");
}

}  // namespace
}  // namespace appshell::plugin_test
