#include "core/model_params.h"

#include <gtest/gtest.h>

struct StepCountCase {
  int32_t maxT;
  double h;
  int32_t expected;
};

TEST(ComputeNt, TruncatesTheExtendedQuotient) {
  const StepCountCase cases[] = {
      {10000, 0.01, 999999}, {5000, 0.01, 499999}, {1, 0.25, 4}, {3, 2.0, 1}, {1, 2.0, 0}};
  for (const StepCountCase& c : cases) {
    EXPECT_EQ(ComputeNt(c.maxT, c.h), c.expected) << c.maxT << " / " << c.h;
  }
}

TEST(ComputeNt, DiffersFromPlainDoubleWhereThatRoundsUp) {
  // 0.01 is stored slightly above 0.01, so the true quotient lies just below
  // 1000000; double rounds it up to 1000000, extended keeps it below.
  volatile double h = 0.01;
  EXPECT_EQ(static_cast<int32_t>(10000 / h), 1000000);
  EXPECT_EQ(ComputeNt(10000, h), 999999);
}
