// The files plugin: only paths the save dialog returned may be written, the
// bytes arrive intact, and a file is replaced in one step.
#include "appshell/plugins/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "../../../src/plugins/common/files.hpp"
#include "appshell/plugins/dialog.hpp"
#include "../support/plugin_harness.hpp"

namespace appshell::plugin_test {
namespace {

using plugins::dialog::ScriptedDialogs;

// Packs three bytes into one 24-bit number and reads it back as four 6-bit indexes into the
// alphabet. "abc" is 0x616263, which splits into 24, 22, 9, 35 and so gives "YWJj". An empty view
// gives an empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Adding to `i` instead of subtracting from `size()` matters: the size is unsigned, so `size() -
  // 2` would wrap for an input shorter than two bytes. The loop leaves zero, one or two bytes
  // over.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a byte such as 0x80 would be negative where char is signed, and its sign
    // bits would spill over the other bytes in the OR.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    // One leftover byte holds 8 bits, so it needs two characters, the second filled up with zero
    // bits: "a" gives 24 and 16, hence "YQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two leftover bytes hold 16 bits and need three characters: "ab" gives 24, 22, 8, hence
    // "YWI=".
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    for (int s : {18, 12, 6}) out += kAlphabet[(v >> s) & 63];
    out += "=";
  }
  return out;
}

// An application with the dialog and files plugins side by side, because what may be written
// depends on what the dialog returned. Tests queue the user's answer through `dialogs` before they
// call a dialog command.
struct FilesApp {
  // Must stay above `app`: members are initialised in the order they are declared, and `make()`
  // already reads `dialogs`.
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  App app = make();

  App make() {
    Builder b;
    b.plugin(plugins::dialog::init(dialogs));
    b.plugin(plugins::fs::init());
    return App(std::move(b), {"dialog|open", "dialog|save", "fs|write_file", "fs|read_file"});
  }

  // Sends the write as a page in the window `label` would, with the bytes in Base64. The reply is
  // handed back unchecked, so a test can expect either outcome.
  testing::Reply write(const std::string& path, std::string_view bytes, const std::string& label = "main") {
    return app.call(label, "plugin:fs|write_file", {{"path", path}, {"data", base64(bytes)}});
  }
};

constexpr char kBinaryBytes[] = "PK\x03\x04\0\xff\xfe text \n\r\x80";
// The length is given because the text holds a NUL: built from the bare pointer, the string would
// stop after four bytes. The `- 1` drops the terminator that the compiler adds to the literal.
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);

TEST(FsPlugin, WritesOnlyToAPathTheSaveDialogReturnedInThisRun) {
  TempDir dir;
  FilesApp f;
  const std::string chosen = dir / "talvenquirrel-logs.zip";
  const std::string opened = dir / "opened.txt";
  const std::string elsewhere = dir / "elsewhere.txt";

  // Never offered by any dialog.
  auto refused = f.write(elsewhere, "x");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "writing to \"" + elsewhere +
                               "\" is not allowed: only a file chosen in the save dialog can be written");
  // An error reply alone would not show that the disk was left untouched.
  EXPECT_FALSE(exists(elsewhere));

  // A path from the open dialog is not a grant; a cancelled save grants nothing.
  f.dialogs->answer(opened);
  // The dialog really hands this path to the page, so the refusal on the next line is about which
  // dialog it came from, not about an unknown path.
  ASSERT_EQ(f.app.call("main", "plugin:dialog|open").value, opened);
  EXPECT_FALSE(f.write(opened, "x").ok);
  f.dialogs->cancel();
  // A cancelled dialog is a successful call with a null value, not an error.
  ASSERT_TRUE(f.app.call("main", "plugin:dialog|save").value.is_null());

  f.dialogs->answer(chosen);
  ASSERT_EQ(f.app.call("main", "plugin:dialog|save").value, chosen);
  auto written = f.write(chosen, kBinary);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(read_text(chosen), kBinary);
  // The grant lasts for the run, from any window, and only for that exact text.
  ASSERT_TRUE(f.write(chosen, "second", "hud").ok);
  EXPECT_EQ(read_text(chosen), "second");
  // Both spellings below lead towards the chosen file but differ from the text the dialog
  // returned. The grant is compared as text, so they are refused.
  EXPECT_FALSE(f.write(dir.path() + "/./talvenquirrel-logs.zip", "x").ok);
  EXPECT_FALSE(f.write(chosen + "/", "x").ok);
}

TEST(FsPlugin, RefusesMalformedDataAndOtherCommands) {
  TempDir dir;
  FilesApp f;
  // The path is granted first, so that the refusals below can come from the data alone.
  f.dialogs->answer(dir / "out.bin");
  ASSERT_TRUE(f.app.call("main", "plugin:dialog|save").ok);
  // In turn: a length that is no multiple of four, a character after the padding, a lone 6-bit
  // group that cannot fill a byte, a trailing newline, padding in the middle, and a character
  // outside the alphabet.
  for (const char* bad : {"abc", "ab=c", "a===", "YWJj\n", "YW=j", "Y*Jj"}) {
    auto r = f.app.call("main", "plugin:fs|write_file", {{"path", dir / "out.bin"}, {"data", bad}});
    ASSERT_FALSE(r.ok) << bad;
    // `rfind(text, 0)` looks at position 0 alone, so this is a "starts with" check and the detail
    // after the prefix stays free to change.
    EXPECT_EQ(r.error.get<std::string>().rfind("invalid args `data` for command `plugin:fs|write_file`: invalid Base64", 0), 0u)
        << r.error;
  }
  // The path was granted, so a file here would mean that something was written before the data had
  // been checked.
  EXPECT_FALSE(exists(dir / "out.bin"));
  EXPECT_EQ(f.app.call("main", "plugin:fs|write_file", {{"path", dir / "out.bin"}}).error,
            "invalid args `data` for command `plugin:fs|write_file`: command plugin:fs|write_file missing required key data");
  EXPECT_EQ(f.app.call("main", "plugin:fs|read_file", {{"path", dir / "out.bin"}}).error,
            "fs.read_file is not supported on this platform");
}

// Covers both padding lengths, no padding and empty input. "AP8=" stands for the indexes 0, 15 and
// 60, which are the bytes 0x00 and 0xff; its expected string needs an explicit length to keep the
// NUL.
TEST(FsPlugin, DecodesBase64Exactly) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {{"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"AP8=", std::string("\0\xff", 2)}};
  for (const auto& c : cases) {
    auto r = plugins::fs::decode_base64(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(*r, c.bytes) << c.text;
  }
  EXPECT_EQ(*plugins::fs::decode_base64(base64(kBinary)), kBinary);
}

TEST(ReplaceFile, ReplacesInOneStepKeepingModeAndLinks) {
  TempDir dir;
  using plugins::detail::replace_file;
  const std::string target = dir / "recovery-code.txt";
  // Mode 0600 is narrower than what a newly created file commonly gets, so a replacement that
  // forgot to carry the mode over would show up below.
  write_text(target, "old content", 0600);
  ASSERT_TRUE(replace_file(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link stays a link; the file it points to gets the content.
  const std::string link = dir / "link.txt";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(replace_file(link, "through the link"));
  // `lstat` describes the link itself. `stat` would follow it and report a regular file even if
  // the link were still there.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_text(target), "through the link");

  // Failures leave no trace and no half-written file.
  EXPECT_FALSE(replace_file(dir / "missing-folder/x.txt", "x"));
  EXPECT_FALSE(replace_file(dir.path(), "x"));  // a folder is not a file
  // Counting everything in the folder also catches a temporary file with an unexpected name, or a
  // "missing-folder" created on the way.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // the target and the link, no temporary files
}

// A file that holds a secret: always a new file with mode 0600, whatever was
// at the path and whatever the umask; a link there is replaced, never followed.
TEST(ReplaceFilePrivate, WritesANewOwnerOnlyFileInPlaceOfWhateverFileOrLinkWasThere) {
  TempDir dir;
  using plugins::detail::replace_file_private;
  // The file that one of the links below points to. Its content is compared after the loop to show
  // that nothing was written through the link.
  const std::string elsewhere = dir / "elsewhere.txt";
  write_text(elsewhere, "not ours", 0644);
  // `before` prepares the path for one case, and the same checks then run for each of them.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> before;
  } cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"a readable file", [](const std::string& p) { write_text(p, "old code", 0644); }},
      {"a link to another file", [&](const std::string& p) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); }},
      {"a dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink((dir / "gone.txt").c_str(), p.c_str()), 0); }},
  };
  const mode_t umask_before = ::umask(0);  // nothing masked: the mode must still be 0600
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a path of its own (code-0.txt, code-1.txt and so on), so nothing is left over
    // from the case before.
    const std::string path = dir / ("code-" + std::to_string(n++) + ".txt");
    c.before(path);
    ASSERT_TRUE(replace_file_private(path, "NEW-CODE\n"));
    struct stat st {};
    // With `stat`, a link that had been followed instead of replaced would pass for a regular
    // file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so none of those may be
    // set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(path), "NEW-CODE\n");
  }
  ::umask(umask_before);
  EXPECT_EQ(read_text(elsewhere), "not ours");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(exists(dir / "gone.txt"));

  // A folder at the path is refused and left alone.
  EXPECT_FALSE(replace_file_private(dir.path(), "x"));
}

TEST(FsPlugin, WritesAnOwnerOnlyFileWhenAsked) {
  TempDir dir;
  FilesApp f;
  const std::string chosen = dir / "code.txt";
  // The file starts out readable by everyone, so 0600 afterwards shows that `ownerOnly` took
  // effect and the old mode was not kept.
  write_text(chosen, "old", 0644);
  f.dialogs->answer(chosen);
  ASSERT_TRUE(f.app.call("main", "plugin:dialog|save").ok);
  auto written = f.app.call("main", "plugin:fs|write_file", {{"path", chosen}, {"data", base64("secret")}, {"ownerOnly", true}});
  ASSERT_TRUE(written.ok) << written.error;
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_text(chosen), "secret");
  // A string is refused rather than read as true or false, so a caller's mistake cannot silently
  // choose the file's mode.
  EXPECT_FALSE(f.app.call("main", "plugin:fs|write_file", {{"path", chosen}, {"data", base64("x")}, {"ownerOnly", "yes"}}).ok);
}

}  // namespace
}  // namespace appshell::plugin_test
