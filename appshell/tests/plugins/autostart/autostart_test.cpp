// The autostart plugin: the XDG autostart entry appears and disappears with
// the exact Exec line, whose quoting survives a reading by the Desktop Entry
// rules (GLib's key file and argument parsers stand in for the desktop).
#include "appshell/plugins/autostart.hpp"

#include <glib.h>

#include <filesystem>

#include "../support/plugin_harness.hpp"

namespace appshell::plugin_test {
namespace {

using plugins::autostart::AutoLaunch;
using plugins::autostart::exec_value;
using plugins::autostart::Options;

// How a desktop reads an Exec key back into arguments: the key file's string
// escapes, then the quoting rules ("%%" is the one field code we write).
std::vector<std::string> read_back_exec(const std::string& entry_file) {
  std::vector<std::string> out;
  GKeyFile* kf = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(kf, entry_file.c_str(), G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    g_key_file_free(kf);
    return out;
  }
  // Undoes the first layer, the key file's backslash escapes. The result is null when the key is
  // missing, which the loop below allows for.
  gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  std::string unpercented;
  for (const char* p = exec; p && *p; ++p) {
    // Keeps the first percent sign and steps over the second, so "/a%%b" becomes "/a%b"; a lone
    // percent sign stays as it is.
    unpercented += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  gint argc = 0;
  gchar** argv = nullptr;
  // Undoes the second layer, the quoting. If parsing fails there is no argv to free, and the empty
  // result fails the caller's comparison.
  if (g_shell_parse_argv(unpercented.c_str(), &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    g_strfreev(argv);
  }
  g_free(exec);
  g_key_file_free(kf);
  return out;
}

std::string exec_line(const std::string& entry_file) {
  std::string text = read_text(entry_file);
  // The leading newline ties the match to the start of a line, so a key such as TryExec is not
  // mistaken for Exec.
  auto at = text.find("\nExec=");
  if (at == std::string::npos) return {};
  auto end = text.find('\n', at + 1);
  // Cuts out the line without either newline: in "A\nExec=x\n" `at` is 1 and `end` is 8, so six
  // characters from index 2 give "Exec=x". With no closing newline, substr stops at the end of the
  // text.
  return text.substr(at + 1, end - at - 1);
}

TEST(Autostart, EntryAppearsAndDisappearsWithTheExactExecLine) {
  TempDir config;
  const std::string exe = "/opt/Talven Quirrel/bin/talvenquirrel";
  AutoLaunch entry("com.talvenquirrel.app", "Talvenquirrel", Options{{"--minimized"}, config.path(), exe});
  const std::string file = config / "autostart/com.talvenquirrel.app.desktop";
  ASSERT_EQ(*entry.entry_path(), file);

  EXPECT_FALSE(*entry.is_enabled());
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(*entry.is_enabled());
  // Only the path is quoted, because of its space; the plain argument stays bare.
  EXPECT_EQ(exec_line(file), "Exec=\"/opt/Talven Quirrel/bin/talvenquirrel\" --minimized");
  EXPECT_EQ(read_back_exec(file), (std::vector<std::string>{exe, "--minimized"}));
  EXPECT_NE(read_text(file).find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(read_text(file).find("\nName=Talvenquirrel\n"), std::string::npos);

  // Enabling again (the program has moved) rewrites the entry in place.
  AutoLaunch moved("com.talvenquirrel.app", "Talvenquirrel", Options{{"--minimized"}, config.path(), "/usr/bin/tq"});
  ASSERT_TRUE(moved.enable());
  EXPECT_EQ(exec_line(file), "Exec=/usr/bin/tq --minimized");
  std::size_t files = 0;
  // Counts whatever lies in the directory, so a leftover under any name would show.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(config / "autostart")) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left beside it

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(*entry.is_enabled());
  EXPECT_TRUE(entry.disable());  // nothing to remove is fine
}

TEST(Autostart, ExecQuotingSurvivesReadingBack) {
  TempDir config;
  // Most of these paths hold a character that the key file, the quoting or the field codes treat
  // specially, so an escape missing from one layer changes what is read back.
  const std::vector<std::string> programs = {
      "/opt/plain/tq",
      "/opt/with space/tq",
      "/opt/quote\"d/tq",
      "/opt/back\\slash/tq",
      "/opt/dollar$HOME/tq",
      "/opt/tick`id`/tq",
      "/opt/percent%u/tq",
      "/opt/semi;colon&amp/tq",
      "/opt/apostrophe's/tq",
      "/opt/new\nline/tq",
      "/opt/tab\there/tq",
      "/opt/ünïcödé/tq",
  };
  for (const auto& exe : programs) {
    // The id stays the same, so each round rewrites one entry. The argument with a space checks
    // that arguments are quoted as well as the path.
    AutoLaunch entry("com.example.app", "Example", Options{{"--minimized", "two words"}, config.path(), exe});
    ASSERT_TRUE(entry.enable()) << exe;
    EXPECT_EQ(read_back_exec(config / "autostart/com.example.app.desktop"),
              (std::vector<std::string>{exe, "--minimized", "two words"}))
        << exe;
  }
  // The rules in a few exact forms: four backslashes stand for one inside quotes.
  EXPECT_EQ(*exec_value({"/a\\b"}), "\"/a\\\\\\\\b\"");
  // A percent sign is doubled but does not by itself call for quotes.
  EXPECT_EQ(*exec_value({"/a%b", "x"}), "/a%%b x");
  // An empty argument has to be written as a pair of quotes, or it would vanish when the line is
  // split.
  EXPECT_EQ(*exec_value({"/a b", ""}), "\"/a b\" \"\"");
}

TEST(Autostart, RefusesWhatAnEntryCannotHold) {
  // An empty list is refused since there is no program to start.
  EXPECT_FALSE(exec_value({}).ok());
  // The byte 0xff never occurs in UTF-8. The first element is reported as the program's path,
  // later ones as launch arguments.
  EXPECT_EQ(exec_value({"/opt/bad\xff/tq"}).error().message, "the program's path is not valid UTF-8");
  EXPECT_EQ(exec_value({"/opt/tq", std::string("a\x01")}).error().message, "a launch argument contains a control character");
  TempDir config;
  AutoLaunch bad_id("../escape", "X", Options{{}, config.path(), "/opt/tq"});
  EXPECT_FALSE(bad_id.enable().ok());
  // Joined to the autostart directory, "../escape" would land one level up in the configuration
  // directory, so that is where a stray file is looked for.
  EXPECT_FALSE(exists(config.path() + "/escape.desktop"));
}

TEST(Autostart, AnEntryTheDesktopWasToldToSkipIsNotEnabled) {
  TempDir config;
  AutoLaunch entry("com.example.app", "Example", Options{{}, config.path(), "/opt/tq"});
  // Enabling first creates the directory, so the hand-written entries below have a place to go.
  ASSERT_TRUE(entry.enable());
  const std::string file = *entry.entry_path();
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    write_text(file, std::string("[Desktop Entry]\nType=Application\nExec=/opt/tq\n") + line + "\n");
    EXPECT_FALSE(*entry.is_enabled()) << line;
  }
  // Hidden counts only inside the Desktop Entry group; a plain text search for "Hidden=true" would
  // wrongly report this entry as disabled.
  write_text(file, "[Other Group]\nHidden=true\n[Desktop Entry]\nExec=/opt/tq\n");
  EXPECT_TRUE(*entry.is_enabled());
}

TEST(Autostart, PagesAndNativeCodeShareTheEntryOfTheRunningProgram) {
  TempDir config;
  Builder b;
  // The program path is left empty, which makes the plugin use the running executable; the test
  // compares it with /proc/self/exe below.
  b.plugin(plugins::autostart::init(Options{{"--minimized"}, config.path(), {}}));
  App app(std::move(b), {"autostart|is_enabled", "autostart|enable", "autostart|disable"}, {window("main")}, nullptr,
          {"com.example.autostart", "Example", "1.0.0"});
  const std::string file = config / "autostart/com.example.autostart.desktop";

  EXPECT_EQ(app.call("main", "plugin:autostart|is_enabled").value, false);
  ASSERT_TRUE(app.call("main", "plugin:autostart|enable").ok);
  EXPECT_EQ(app.call("main", "plugin:autostart|is_enabled").value, true);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(read_back_exec(file), (std::vector<std::string>{self, "--minimized"}));

  auto native = plugins::autostart::auto_launch(app.handle());
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(*native->is_enabled());
  // Disabled from native code and then asked about from a page: the page's answer must follow the
  // change and not repeat its earlier true.
  ASSERT_TRUE(native->disable());
  EXPECT_EQ(app.call("main", "plugin:autostart|is_enabled").value, false);
}

}  // namespace
}  // namespace appshell::plugin_test
