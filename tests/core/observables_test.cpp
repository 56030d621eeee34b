#include "core/observables.h"

#include <gtest/gtest.h>

#include "core/chain_state.h"
#include "tests/support/small_model.h"

TEST(Observables, ProbabilitiesComeFromTheNextValueSlot) {
  SmallModel{.N = 3}.Install();
  double* next = ChainState.stateTable[NextSlot];
  double* current = ChainState.stateTable[CurrentSlot];
  const double re[] = {0.6, -0.3, 0.0};
  const double im[] = {0.0, 0.4, -0.5};
  for (int n = 0; n < 3; ++n) {
    next[4 * n] = re[n];
    next[4 * n + 1] = im[n];
    current[4 * n] = 9.0;  // must not be read
  }
  const double sum = UpdateProbabilities();
  EXPECT_DOUBLE_EQ(Bi2[0], 0.36);
  EXPECT_DOUBLE_EQ(Bi2[1], 0.25);
  EXPECT_DOUBLE_EQ(Bi2[2], 0.25);
  EXPECT_DOUBLE_EQ(sum, 0.86);
}

TEST(Observables, NormIsSummedInAscendingSiteOrder) {
  // 1 + 1e-16 + 1e-16 rounds back to 1 in ascending order at every addition;
  // summed from the small end it would come out one unit larger.
  SmallModel{.N = 3}.Install();
  double* next = ChainState.stateTable[NextSlot];
  next[0] = 1.0;
  next[4] = 1e-8;
  next[8] = 1e-8;
  EXPECT_EQ(UpdateProbabilities(), 1.0);
}
