/*
 * Checks the terminal helpers at three levels: the raw mode computed from a hand-made termios,
 * size and mode on a real pseudo terminal, and the errors on a pipe. Mode changes go through read,
 * raw_mode and write in that order, so settings that raw mode does not touch carry over.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/pty.hpp"
#include "platform/terminal.hpp"

namespace {

TEST(Terminal, RawModeTurnsOffLineEditingSignalsAndTranslation) {
  struct termios cooked {};
  cooked.c_iflag = ICRNL | IXON | BRKINT;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  // Seven bits and VMIN 0 differ from what raw mode must give, so the checks for CS8 and 1 cannot
  // pass by leaving the input alone.
  cooked.c_cflag = CS7 | PARENB | CREAD;
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VINTR] = 3;
  struct termios raw = platform::raw_mode(cooked);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "output bytes pass unchanged";
  // The character size is a field of several bits, so it is masked with CSIZE and compared whole.
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cflag & CREAD, static_cast<tcflag_t>(CREAD)) << "other bits are kept";
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_cc[VINTR], 3);
}

TEST(Terminal, SizeAndModeOfARealTerminal) {
  platform::PtySpawnOptions o;
  o.program = "/bin/true";
  o.size = {40, 120};
  auto child = platform::PtyChild::spawn(o);
  ASSERT_TRUE(child.ok()) << child.error().message;
  auto size = platform::terminal_size(child->master());
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size.value(), (platform::TerminalSize{40, 120}));

  auto mode = platform::read_terminal_mode(child->master());
  ASSERT_TRUE(mode.ok()) << mode.error().message;
  auto raw = platform::raw_mode(mode.value());
  ASSERT_TRUE(platform::write_terminal_mode(child->master(), raw).ok());
  // Reading the mode back shows that the change reached the terminal, beyond the write reporting
  // success.
  auto back = platform::read_terminal_mode(child->master());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->c_lflag & (ICANON | ECHO), 0u);
}

TEST(Terminal, NotATerminalFailsWithTheSystemText) {
  int fds[2];
  // A pipe end is a valid descriptor but no terminal, so the expected error is ENOTTY rather than
  // EBADF.
  ASSERT_EQ(::pipe(fds), 0);
  auto size = platform::terminal_size(fds[1]);
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().code, ENOTTY);
  EXPECT_EQ(size.error().message, "Inappropriate ioctl for device");
  auto mode = platform::read_terminal_mode(fds[0]);
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error().code, ENOTTY);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
