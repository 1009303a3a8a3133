// The updater's installer hand-off on Windows: only the verified bytes are
// written, into a folder of their own, and started through the system's
// shell with fixed arguments before the exit. (The folder's owner-only
// access cannot be read back here: Wine keeps no security descriptors on
// files.)
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "appshell/plugins/updater.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_text.hpp"
#include "test_support.hpp"

namespace {

namespace au = appshell::updater;
using tq_win_test::beside_test;
using tq_win_test::read_text;
using tq_win_test::ScratchDir;
using namespace std::chrono_literals;

// Binary mode matters: text mode on Windows would turn CR LF into LF and upset the byte
// comparison. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsInstaller, StartsTheVerifiedPackageFromAFolderOfItsOwnThenExits) {
  ScratchDir base("installer-test-");
  const auto report = base.path() / "probe.txt";
  // The probe reads this from the environment it inherits, so it must be set before install().
  ASSERT_TRUE(SetEnvironmentVariableW(L"INSTALLER_PROBE_REPORT", report.c_str()));
  const auto package = read_bytes(beside_test(L"updater_installer_probe.exe"));
  // A missing probe reads as empty; stop here instead of installing nothing.
  ASSERT_GT(package.size(), 1000u);

  std::vector<int> exits;
  // The exit callback only records its code; a real exit would end the test program before the
  // checks.
  au::WindowsInstaller installer({platform::path_to_utf8(base.path()), [&](int code) { exits.push_back(code); }});
  ASSERT_TRUE(installer.install(au::Release{}, package).ok());
  EXPECT_EQ(exits, std::vector<int>{0});
  auto started = installer.last_started();
  ASSERT_TRUE(started);
  EXPECT_NE(started->pid, 0u);

  const std::filesystem::path written = platform::path_from_utf8(started->package_path);
  EXPECT_EQ(written.filename(), "update-installer.exe");
  // Two levels up: the package lies in base/appshell-update-.../update-installer.exe.
  EXPECT_EQ(written.parent_path().parent_path(), base.path());
  EXPECT_EQ(written.parent_path().filename().string().rfind("appshell-update-", 0), 0u);
  EXPECT_EQ(read_bytes(written), package) << "exactly the verified bytes";

  // Waits up to 200 * 50 ms = 10 s. The probe renames its finished report into place, so once the
  // file exists its text is complete.
  for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i) std::this_thread::sleep_for(50ms);
  // The package must run in its own folder, and the id it is told to wait for is that of this
  // process.
  EXPECT_EQ(read_text(report), "path=" + platform::path_to_utf8(written) + "\ncwd=" +
                                   platform::path_to_utf8(written.parent_path()) + "\nargs=--passive --wait-pid " +
                                   std::to_string(GetCurrentProcessId()) + "\n");

  // A second install takes a folder of its own.
  ASSERT_TRUE(installer.install(au::Release{}, package).ok());
  EXPECT_NE(installer.last_started()->package_path, started->package_path);
  // A null value removes the variable, so it does not leak into later tests.
  SetEnvironmentVariableW(L"INSTALLER_PROBE_REPORT", nullptr);
}

TEST(WindowsInstaller, NothingStartsWhenThePackageCannotBeWritten) {
  ScratchDir base("installer-test-");
  std::vector<int> exits;
  // The parent "no/such" does not exist either, so the installer cannot make its folder there.
  au::WindowsInstaller installer(
      {platform::path_to_utf8(base.path() / "no" / "such" / "folder"), [&](int code) { exits.push_back(code); }});
  const std::vector<std::uint8_t> bytes = {'M', 'Z'};
  auto st = installer.install(au::Release{}, bytes);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message.rfind("cannot create a folder in ", 0), 0u) << st.error().message;
  // A failed install must not reach the exit callback, or the application would close with no
  // installer running.
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(installer.last_started());
}

}  // namespace
