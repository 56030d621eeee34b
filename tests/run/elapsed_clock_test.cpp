/*
 * Checks that splitting a count of seconds matches integer division for every count below 200000,
 * and that a clock started now reads zero hours and minutes.
 */
#include "run/elapsed_clock.h"

#include <gtest/gtest.h>

TEST(ElapsedClock, SplitsWholeSecondsLikeIntegerDivision) {
  for (int32_t e = 0; e < 200000; ++e) {
    const ElapsedTime split = SplitElapsedSeconds(e);
    ASSERT_EQ(split.hours, e / 3600) << e;
    ASSERT_EQ(split.minutes, e % 3600 / 60) << e;
    ASSERT_EQ(split.seconds, e % 60) << e;
  }
}

TEST(ElapsedClock, StartsAtZero) {
  const ElapsedTime now = ElapsedClock(std::time(nullptr));
  EXPECT_EQ(now.hours, 0);
  EXPECT_EQ(now.minutes, 0);
  EXPECT_LE(now.seconds, 1);
}
