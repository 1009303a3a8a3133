// The native file chooser under a private X display: the dialog shows what
// it was asked (title, folder, name, filters), and the user's answer (played
// on GTK's own dialog) comes back as paths, or as nothing when cancelled.
#include <gtk/gtk.h>

#include <optional>

#include "../../../src/plugins/dialog/gtk_chooser.hpp"
#include "../support/plugin_harness.hpp"
#include "appshell/plugins/dialog.hpp"
#include "xsession.hpp"

namespace appshell::plugin_test {
namespace {

using plugins::dialog::Choice;

// The file chooser dialog on screen (GTK's own, behind the native dialog).
GtkFileChooserDialog* open_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  // Hidden dialogs do not count. If several are visible the last in the list wins, and with none
  // the result is null.
  for (GList* it = tops; it; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      found = GTK_FILE_CHOOSER_DIALOG(it->data);
  }
  // Frees the list only. The windows still belong to GTK, so the returned pointer is borrowed and
  // good only while the dialog lives.
  g_list_free(tops);
  return found;
}

std::string folder_of(GtkFileChooser* chooser) {
  gchar* f = gtk_file_chooser_get_current_folder(chooser);
  // GTK gives null while there is no current folder, and a std::string must not be built from
  // null.
  std::string s = f ? f : "";
  g_free(f);
  return s;
}

// Gives each test its own X display and a GTK set up to use it. Without a display the test is
// skipped, not failed, as GTEST_SKIP leaves SetUp before GTK is touched.
class GtkChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    x_ = tq_test::XSession::start(&why);
    if (!x_) GTEST_SKIP() << "no X display: " << why;
    // GTK's own chooser, with no desktop services behind it (a bus that
    // lives with the test display would end the process when it goes).
    ::unsetenv("GTK_USE_PORTAL");
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/appshell-test-bus", 1);
    // Comes after the environment is set, because GTK reads its settings from there as it starts.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  GtkFileChooserDialog* wait_for_dialog() {
    GtkFileChooserDialog* d = nullptr;
    // Keeps the dialog found by the successful poll. `d` is still null if the wait gives up, so
    // callers assert on it before use.
    tq_test::wait_until([&] { return (d = open_chooser()) != nullptr; });
    return d;
  }

  // No application behind it: the dialog has no parent window.
  WebviewWindow parent{std::weak_ptr<appshell::detail::AppInner>{}, "main"};
  std::unique_ptr<tq_test::XSession> x_;
};

TEST_F(GtkChooser, SaveShowsTheRequestAndReturnsTheChosenPath) {
  TempDir dir;
  auto backend = plugins::dialog::native_backend();
  // There are two levels of optional: the outer one says that the callback has run, the inner one
  // whether the user chose anything. A cancel fills the outer and leaves the inner empty.
  std::optional<Choice> answer;
  plugins::dialog::SaveRequest request;
  request.title = "Export logs";
  request.filters = {{"ZIP archive", {"zip"}}};
  request.default_path = dir / "talvenquirrel-logs.zip";
  // Returns before the user has answered; the callback writes to `answer` later, so that variable
  // must outlive the dialog.
  backend->save(parent, request, [&](Choice c) { answer = std::move(c); });

  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Export logs");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  // Polled because the chooser changes folder asynchronously and may not report the new one at
  // once.
  EXPECT_TRUE(tq_test::wait_until([&] { return folder_of(chooser) == dir.path(); })) << folder_of(chooser);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "talvenquirrel-logs.zip");
  g_free(name);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "ZIP archive");
  // The list is the caller's to free, but the filters in it belong to the chooser.
  g_slist_free(filters);

  // A name other than the proposed one shows that the answer is read from the dialog and not
  // copied from the request.
  gtk_file_chooser_set_current_name(chooser, "logs copy.zip");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(tq_test::wait_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  // The first star opens the outer optional, the second the choice itself: one path, made of the
  // shown folder and the typed name.
  EXPECT_EQ(**answer, std::vector<std::string>{dir / "logs copy.zip"});
}

TEST_F(GtkChooser, OpenOffersItsFolderAndACancelAnswersNothing) {
  TempDir dir;
  auto backend = plugins::dialog::native_backend();
  std::optional<Choice> answer;
  plugins::dialog::OpenRequest request;
  request.multiple = true;
  // An existing directory as default path opens that folder itself, where the save test's path was
  // split into folder and file name.
  request.default_path = dir.path();
  request.filters = {{"Audio", {"wav", "OGG"}}};
  backend->open(parent, request, [&](Choice c) { answer = std::move(c); });

  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // The request has no title, so the dialog shows the default one for choosing several files.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Open Files");
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  EXPECT_TRUE(tq_test::wait_until([&] { return folder_of(chooser) == dir.path(); })) << folder_of(chooser);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(tq_test::wait_until([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
}

TEST_F(GtkChooser, ADialogStillOpenWhenTheApplicationEndsIsClosedUnanswered) {
  auto backend = plugins::dialog::native_backend();
  bool answered = false;
  plugins::dialog::OpenRequest request;
  request.directory = true;
  backend->open(parent, request, [&](Choice) { answered = true; });
  ASSERT_NE(wait_for_dialog(), nullptr);
  // Destroying the backend takes its open dialog down. The callback must not run then, since
  // whatever it refers to may be going away as well.
  backend.reset();
  EXPECT_TRUE(tq_test::wait_until([] { return open_chooser() == nullptr; }));
  EXPECT_FALSE(answered);
}

TEST(GtkChooserFilters, PatternsMatchEveryLetterCase) {
  // Each letter becomes a set of both cases because the pattern match is case-sensitive. Digits
  // and dots stay as they are, so "mp3" gives "*.[mM][pP]3".
  EXPECT_EQ(plugins::dialog::case_insensitive_pattern("zip"), "*.[zZ][iI][pP]");
  EXPECT_EQ(plugins::dialog::case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(plugins::dialog::case_insensitive_pattern("mp3"), "*.[mM][pP]3");
  // The lone star means any file and gets no "*." in front, which would shut out names without a
  // dot.
  EXPECT_EQ(plugins::dialog::case_insensitive_pattern("*"), "*");
}

}  // namespace
}  // namespace appshell::plugin_test
