// One whole step by hand: a fault leaves the chain at the step before it,
// so that a caller can look at it and carry on from there.
#include "core/time_step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/float_env.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(MakeStep, LeavesTheNewStateCurrentAndNewestWithItsProbabilities) {
  Chain chain = SmallModel{.N = 6, .wPrime = 0.3, .delta = 0.01}.Make();
  FillRandomState(chain, 5);
  MakeCurrentNewest(chain);
  const std::vector<double> before(chain.Current().begin(), chain.Current().end());
  ClearFloatingPointFaults();
  MakeStep(chain);
  EXPECT_FALSE(SameBits(chain.Current(), before));
  EXPECT_TRUE(SameBits(chain.Current(), chain.Newest()));
  EXPECT_EQ(chain.Bi2, ProbabilitiesOf(chain.Current()));
  EXPECT_EQ(chain.SumBi2, NormOf(chain.Current()));
  EXPECT_EQ(chain.ChainState.t, 0.01);
}

TEST(MakeStep, AFaultPutsTheChainBackToTheStepBefore) {
  // V and u grow by many orders of magnitude a step, and with them the
  // amplitudes, until a step overflows.
  Chain chain = SmallModel{.N = 2, .wPrime = -1e10}.Make();
  chain.MutableCurrent()[0] = 1.0;
  chain.MutableCurrent()[7] = 1e-3;
  MakeCurrentNewest(chain);
  ClearFloatingPointFaults();
  std::vector<double> before;
  double tBefore = 0.0;
  int steps = 0;
  try {
    for (; steps < 100; ++steps) {
      before.assign(chain.Current().begin(), chain.Current().end());
      tBefore = chain.ChainState.t;
      MakeStep(chain);
    }
    FAIL() << "no fault in 100 steps";
  } catch (const FloatingPointFault& fault) {
    EXPECT_EQ(fault.fault(), "overflow");
    EXPECT_EQ(fault.t(), static_cast<double>(static_cast<long double>(0.01) + tBefore));
  }
  ASSERT_GT(steps, 0) << "the fault should come after some whole steps";
  EXPECT_EQ(chain.ChainState.t, tBefore);
  EXPECT_TRUE(SameBits(chain.Current(), before));
  EXPECT_TRUE(SameBits(chain.Newest(), before));
  EXPECT_EQ(chain.Bi2, ProbabilitiesOf(before));
  EXPECT_EQ(chain.SumBi2, NormOf(before));
}
