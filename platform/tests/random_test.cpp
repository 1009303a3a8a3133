#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/random.hpp"

namespace {

TEST(SecureRandom, FillsEveryByteAndNeverRepeats) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(platform::secure_random(a).ok());
  ASSERT_TRUE(platform::secure_random(b).ok());
  EXPECT_NE(a, b);
  // A large request (more than one getrandom call may return) is filled to the end.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(platform::secure_random(big).ok());
  std::size_t zeros_at_end = 0;
  for (std::size_t i = big.size() - 64; i < big.size(); ++i) zeros_at_end += big[i] == 0;
  EXPECT_LT(zeros_at_end, 8u);
  std::span<std::uint8_t> none;
  EXPECT_TRUE(platform::secure_random(none).ok());
}

}  // namespace
