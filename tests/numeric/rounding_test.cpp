/*
 * Checks that RoundHalfEven sends ties to the even neighbour and neither depends on the
 * floating-point rounding mode nor changes it.
 */
#include "numeric/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace {

TEST(RoundingTest, RoundsHalvesToEven) {
  const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2},
                             {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {1e15 + 0.5, 1e15}};
  // Compared by value, so -0.0 would also match the 0 expected for -0.5.
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
}

TEST(RoundingTest, IgnoresTheRoundingMode) {
  const int saved = std::fegetround();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.7), 3);
    EXPECT_EQ(std::fegetround(), mode);
  }
  // The mode is thread-wide state and would leak into later tests.
  std::fesetround(saved);
}

}  // namespace
