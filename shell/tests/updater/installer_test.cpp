// The Linux installer: only verified bytes are written, into a private folder,
// and started detached with fixed arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

namespace au = appshell::updater;
using updater_test::bytes_of;

// A file that cannot be opened gives an empty string, so a missing marker shows up as missing
// values in the checks.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Installer : public ::testing::Test {
 protected:
  // Replaces the process exit with a recorder, so a successful install returns to the test. The
  // vector must outlive the installer, which keeps the pointer.
  std::shared_ptr<au::LinuxInstaller> installer(std::vector<int>* exits) {
    au::LinuxInstaller::Options options;
    options.base_dirs = {base.path().string()};
    options.exit = [exits](int code) { exits->push_back(code); };
    return std::make_shared<au::LinuxInstaller>(options);
  }
  // Signs exactly the given package. The bytes to install are passed separately to au::install,
  // which lets a test pair a valid signature with other bytes.
  au::Release release_for(const std::string& package, std::shared_ptr<au::Installer> inst) {
    au::Release r;
    r.version = "1.7.0";
    r.pubkey = key.pubkey_b64();
    r.signature = key.sign_b64(bytes_of(package));
    r.installer = std::move(inst);
    return r;
  }

  updater_test::TempDir base;
  updater_test::TempDir out;
  updater_test::TestKey key;
};

TEST_F(Installer, StartsTheVerifiedPackageDetachedFromAPrivateFolder) {
  const auto marker = out.path() / "marker";
  // A descriptor the installer must not inherit.
  int leaked = ::open("/dev/null", O_RDONLY);
  // The descriptor was opened without O_CLOEXEC, so an ordinary exec would pass it on; the script
  // looks for its number under its own /proc entry.
  ASSERT_GE(leaked, 0);
  const std::string package =
      "#!/bin/sh\n"
      "{\n"
      "  echo \"path=$0\"\n"
      "  echo \"args=$*\"\n"
      "  echo \"folder=$(stat -c %a \"$(dirname \"$0\")\")\"\n"
      "  echo \"file=$(stat -c %a \"$0\")\"\n"
      "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
      "  echo \"session=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
      "  echo \"self=$$\"\n"
      "  [ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo leaked\n"
      "} > '" + marker.string() + ".tmp'\n"
      "mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
  std::vector<int> exits;
  auto inst = installer(&exits);
  ASSERT_TRUE(au::install(release_for(package, inst), bytes_of(package)));
  ::close(leaked);

  auto started = inst->last_started();
  ASSERT_TRUE(started);
  int status = 0;
  // The package is a direct child of the test. Waiting for it also ensures that the marker is
  // finished before it is read.
  ASSERT_EQ(::waitpid(started->pid, &status, 0), started->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(exits, std::vector<int>({0}));

  std::istringstream lines(slurp(marker));
  std::map<std::string, std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    // The "leaked" line has no equals sign, so the whole line becomes the key with an empty value,
    // and its absence can be tested with count.
    seen[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  EXPECT_EQ(seen["path"], started->package_path);
  // Two steps up, because the package lies in a folder of its own below the base directory.
  EXPECT_EQ(std::filesystem::path(started->package_path).parent_path().parent_path(), base.path());
  EXPECT_EQ(seen["args"], "--passive --wait-pid " + std::to_string(::getpid()));
  EXPECT_EQ(seen["folder"], "700");
  EXPECT_EQ(seen["file"], "700");
  EXPECT_EQ(seen["stdin"], "/dev/null");
  // The sixth field of stat is the session id, which equals the pid only for a session leader.
  EXPECT_EQ(seen["session"], seen["self"]);  // a session of its own
  EXPECT_EQ(seen.count("leaked"), 0u);
  EXPECT_EQ(slurp(started->package_path), package);
}

TEST_F(Installer, NeverWritesOrStartsBytesThatDoNotVerify) {
  const std::string package = "#!/bin/sh\ntouch '" + (out.path() / "ran").string() + "'\n";
  std::vector<int> exits;
  auto inst = installer(&exits);
  auto release = release_for(package, inst);
  auto tampered = bytes_of(package);
  // One more newline leaves a script that would still run, so only the signature check can stop
  // it.
  tampered.push_back('\n');
  EXPECT_FALSE(au::install(release, tampered));

  release.pubkey = updater_test::TestKey().pubkey_b64();  // another key
  // The bytes and the signature still match here; it is the public key that belongs to another
  // pair.
  EXPECT_FALSE(au::install(release, bytes_of(package)));

  // Verification comes before any writing, so not even the private folder may have been created.
  EXPECT_TRUE(std::filesystem::is_empty(base.path()));
  EXPECT_FALSE(inst->last_started());
  EXPECT_TRUE(exits.empty());
}

TEST_F(Installer, ReportsAPackageThatCannotStart) {
  std::vector<int> exits;
  auto inst = installer(&exits);
  // Without a "#!" line or a binary header the kernel refuses to execute it. Its signature is
  // valid, so the failure comes at the start and not at verification.
  const std::string not_a_program = "this is not an executable format";
  EXPECT_FALSE(au::install(release_for(not_a_program, inst), bytes_of(not_a_program)));
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(std::filesystem::is_empty(base.path()));  // nothing left behind
}

}  // namespace
