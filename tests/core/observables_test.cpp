#include "core/observables.h"

#include <gtest/gtest.h>

#include "tests/support/small_model.h"

TEST(Observables, ProbabilitiesComeFromTheNextValueSlot) {
  Chain chain = SmallModel{.N = 3}.Make();
  double* next = chain.ChainState.stateTable[NextSlot].data();
  double* current = chain.ChainState.stateTable[CurrentSlot].data();
  const double re[] = {0.6, -0.3, 0.0};
  const double im[] = {0.0, 0.4, -0.5};
  for (int n = 0; n < 3; ++n) {
    next[4 * n] = re[n];
    next[4 * n + 1] = im[n];
    current[4 * n] = 9.0;  // must not be read
  }
  const double sum = UpdateProbabilities(chain);
  EXPECT_DOUBLE_EQ(chain.Bi2[0], 0.36);
  EXPECT_DOUBLE_EQ(chain.Bi2[1], 0.25);
  EXPECT_DOUBLE_EQ(chain.Bi2[2], 0.25);
  EXPECT_DOUBLE_EQ(sum, 0.86);
  EXPECT_EQ(chain.SumBi2, sum);
  EXPECT_EQ(ProbabilitiesOf(chain.Newest()), chain.Bi2);
  EXPECT_EQ(NormOf(chain.Newest()), sum);
}

TEST(Observables, NormIsSummedInAscendingSiteOrder) {
  // 1 + 1e-16 + 1e-16 rounds back to 1 in ascending order at every addition;
  // summed from the small end it would come out one unit larger.
  Chain chain = SmallModel{.N = 3}.Make();
  double* next = chain.ChainState.stateTable[NextSlot].data();
  next[0] = 1.0;
  next[4] = 1e-8;
  next[8] = 1e-8;
  EXPECT_EQ(UpdateProbabilities(chain), 1.0);
  EXPECT_EQ(NormOf(chain.Newest()), 1.0);
}
