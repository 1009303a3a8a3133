// The console and the pseudo console on Windows, with a program attached.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32_console.hpp"
#include "platform/win32_text.hpp"
#include "test_console.hpp"
#include "win32_test_support.hpp"

namespace {

using namespace win32_test;
using platform::win32::ConsoleSize;

// The standard handles set to the console the test started on, for the
// length of a test (a program on a pseudo console reaches it through them
// under Wine).
class OnConsole {
 public:
  // Without a valid console nothing is saved or replaced, and ok_ stays false so that the
  // destructor leaves the standard handles alone.
  OnConsole() {
    const auto& console = tq_win_test::console_handles();
    ok_ = console.valid();
    if (!ok_) return;
    saved_[0] = GetStdHandle(STD_INPUT_HANDLE);
    saved_[1] = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_[2] = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, console.input);
    SetStdHandle(STD_OUTPUT_HANDLE, console.output);
    SetStdHandle(STD_ERROR_HANDLE, console.error);
  }
  ~OnConsole() {
    if (!ok_) return;
    SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  // Holds input, output and error in that order; meaningful only while ok_ is true.
  HANDLE saved_[3]{};
};

// Copies the environment as CreateProcess wants it: strings that each end in a null, then one more
// null. For "A=1\0B=2\0\0" the loop steps to 4, then 8, and stops on the last null; the + 1 gives
// a length of 9, which keeps that null in the block. The copy is made before the system's block is
// freed.
std::wstring environment_block() {
  wchar_t* env = GetEnvironmentStringsW();
  const wchar_t* end = env;
  while (*end != 0) end += wcslen(end) + 1;
  std::wstring block(env, static_cast<std::size_t>(end - env) + 1);
  FreeEnvironmentStringsW(env);
  return block;
}

TEST(Win32Console, AHandleThatIsNoConsoleHasNeitherSizeNorMode) {
  ScratchDir dir;
  // An ordinary file gives a valid handle, so the failures below come from its not being a console
  // and not from a bad handle.
  HANDLE file = CreateFileW((dir.path() / "f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  auto size = platform::win32::console_size(file);
  ASSERT_FALSE(size.ok());
  EXPECT_NE(size.error().code, 0);
  EXPECT_FALSE(platform::win32::console_mode(file).ok());
  CloseHandle(file);
}

// Runs process_helper on a pseudo console and follows it through its report file and its screen
// output: first report, typed input, resize, then exit. Each step waits for its effect before the
// next one starts, since the helper runs at its own pace.
TEST(Win32PseudoConsole, AProgramOnItReadsItsInputWritesItsScreenAndFollowsItsSize) {
  OnConsole on_console;
  if (!on_console.ok()) GTEST_SKIP() << "started without a console (run it through scripts/lib/wine-test)";
  auto functions = platform::win32::load_pseudo_console_functions();
  ASSERT_TRUE(functions);
  EXPECT_FALSE(functions->from_conpty_dll);

  auto console = platform::win32::PseudoConsole::open(*functions, ConsoleSize{20, 70}, 7);
  ASSERT_TRUE(console.ok()) << console.error().message;
  auto input = console->take_input_writer();
  auto output = std::make_shared<platform::win32::OwnedHandle>(console->take_output_reader());
  EXPECT_FALSE(console->take_input_writer().valid()) << "taken once";

  auto screen = std::make_shared<std::string>();
  auto screen_mutex = std::make_shared<std::mutex>();
  // The thread is detached and can outlive the test body, so it shares ownership of the handle,
  // the text and the mutex instead of referring to locals. It keeps draining the output, because a
  // full pipe could stall the pseudo console; it ends when a read fails or returns nothing.
  std::thread([output, screen, screen_mutex] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(output->get(), buf, sizeof buf, &n, nullptr) && n != 0) {
      std::lock_guard lock(*screen_mutex);
      screen->append(buf, n);
    }
  }).detach();

  ScratchDir dir;
  const auto report = dir.path() / "report";
  platform::win32::ConsoleProgram program;
  program.application = beside_test(L"process_helper.exe").native();
  // The quoted program path becomes argv[0]; the final 3 is the code the helper ends with on
  // reading "q", checked at the end.
  program.command_line = L"\"" + program.application + L"\" console \"" + report.native() + L"\" 3";
  program.environment = environment_block();
  auto process = platform::win32::ConsoleProcess::start(*console, program);
  ASSERT_TRUE(process.ok()) << process.error().message;

  ASSERT_TRUE(eventually([&] { return read_text(report).find("size=") != std::string::npos; }));
  // Rows come first: ConsoleSize{20, 70} is reported as 20x70. The whole text is compared, so no
  // size change or input may have been reported yet.
  EXPECT_EQ(read_text(report), "stdin=console stdout=console size=20x70\n");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(*screen_mutex);
    return screen->find("READY") != std::string::npos;
  }));

  auto running = process->exit_code();
  ASSERT_TRUE(running.ok());
  // An empty optional means the program is still running, which is distinct from a failed query.
  EXPECT_FALSE(running->has_value());

  DWORD written = 0;
  ASSERT_TRUE(WriteFile(input.get(), "ab", 2, &written, nullptr));
  // The helper logs each read as hex, so "ab" gives 61 62. It turned off all input modes,
  // including line input, which is why no Enter is needed.
  EXPECT_TRUE(eventually([&] { return read_text(report).find("in 61 62\n") != std::string::npos; }))
      << read_text(report);

  auto resized = console->resize(ConsoleSize{30, 100});
  if (platform::win32::running_under_wine() && !resized.ok()) {
    // Wine 8 does not resize pseudo consoles.
    EXPECT_EQ(static_cast<std::uint32_t>(resized.error().code), 0x80004001u);  // E_NOTIMPL
  } else {
    ASSERT_TRUE(resized.ok()) << resized.error().message;
    // The helper polls its size every 20 ms and logs changes as "size " with a space, so the first
    // report's "size=" cannot match here.
    EXPECT_TRUE(eventually([&] { return read_text(report).find("size 30x100\n") != std::string::npos; }))
        << read_text(report);
  }

  ASSERT_TRUE(WriteFile(input.get(), "q", 1, &written, nullptr));
  // The exit code is asked for only after the process handle is signaled; before that the optional
  // could still be empty.
  ASSERT_EQ(WaitForSingleObject(process->handle(), 10000), WAIT_OBJECT_0);
  auto ended = process->exit_code();
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended.value(), std::optional<std::uint32_t>(3u));
  console->close();
}

TEST(Win32PseudoConsole, AProgramThatCannotBeStartedIsAnError) {
  OnConsole on_console;
  auto functions = platform::win32::load_pseudo_console_functions();
  ASSERT_TRUE(functions);
  auto console = platform::win32::PseudoConsole::open(*functions, ConsoleSize{20, 70}, 7);
  ASSERT_TRUE(console.ok());
  platform::win32::ConsoleProgram program;
  program.application = L"C:\\no\\such\\program.exe";
  program.command_line = L"program";
  program.environment = environment_block();
  auto process = platform::win32::ConsoleProcess::start(*console, program);
  ASSERT_FALSE(process.ok());
  // The folder itself is missing, hence the path error; a missing file in an existing folder would
  // give ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(process.error().code, ERROR_PATH_NOT_FOUND);
}

}  // namespace
