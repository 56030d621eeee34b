// Whole steps by hand: a fault leaves the chain at the step before it, so
// that a caller can look at it and carry on from there; many steps at once
// give the bits of as many single steps.
#include "core/time_step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/float_env.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

// Compares bit patterns with memcmp, not values, so -0 and +0 count as different and a NaN matches
// only its own bits.
bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(MakeStep, LeavesTheNewStateCurrentAndNewestWithItsProbabilities) {
  Chain chain = SmallModel{.N = 6, .wPrime = 0.3, .delta = 0.01}.Make();
  FillRandomState(chain, 5);
  MakeCurrentNewest(chain);
  const std::vector<double> before(chain.Current().begin(), chain.Current().end());
  // Flags are cleared just before stepping, so any fault the step reports comes from the step
  // itself.
  ClearFloatingPointFaults();
  MakeStep(chain);
  EXPECT_FALSE(SameBits(chain.Current(), before));
  EXPECT_TRUE(SameBits(chain.Current(), chain.Newest()));
  EXPECT_EQ(chain.Bi2, ProbabilitiesOf(chain.Current()));
  EXPECT_EQ(chain.SumBi2, NormOf(chain.Current()));
  // One step from t = 0 with delta = 0.01 must land on exactly 0.01.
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
      // The state and time are copied before each step, so when the catch runs they hold the last
      // whole step, the one the chain should be back at.
      before.assign(chain.Current().begin(), chain.Current().end());
      tBefore = chain.ChainState.t;
      MakeStep(chain);
    }
    FAIL() << "no fault in 100 steps";
  } catch (const FloatingPointFault& fault) {
    EXPECT_EQ(fault.fault(), "overflow");
    // The expected time is the step that faulted: tBefore plus 0.01, summed in long double and
    // rounded once to double.
    EXPECT_EQ(fault.t(), static_cast<double>(static_cast<long double>(0.01) + tBefore));
  }
  // At least one whole step must come first, or returning to the start would pass for a restore.
  ASSERT_GT(steps, 0) << "the fault should come after some whole steps";
  EXPECT_EQ(chain.ChainState.t, tBefore);
  EXPECT_TRUE(SameBits(chain.Current(), before));
  EXPECT_TRUE(SameBits(chain.Newest(), before));
  EXPECT_EQ(chain.Bi2, ProbabilitiesOf(before));
  EXPECT_EQ(chain.SumBi2, NormOf(before));
}

TEST(MakeSteps, GiveTheBitsOfAsManySingleStepsInBothArithmetics) {
  for (Precision precision : {Precision::Exact, Precision::Double}) {
    SCOPED_TRACE(PrecisionName(precision));
    Chain one = SmallModel{.N = 9, .wPrime = 0.3, .delta = 0.01, .precision = precision}.Make();
    FillRandomState(one, 8);
    MakeCurrentNewest(one);
    // A copy of the prepared chain, so both runs start from the same bits.
    Chain many = one;
    ClearFloatingPointFaults();
    for (int i = 0; i < 257; ++i) MakeStep(one);
    int64_t made = 0;
    // The counts add up to 257, the single steps above, and include a zero; made ends at 56, the
    // last call's count rather than a running total.
    for (int64_t count : {1, 0, 200, 56}) MakeSteps(many, count, made);
    EXPECT_EQ(made, 56);
    EXPECT_TRUE(SameBits(many.Current(), one.Current()));
    EXPECT_TRUE(SameBits(many.Newest(), one.Newest()));
    EXPECT_EQ(many.Bi2, one.Bi2);
    EXPECT_EQ(many.SumBi2, one.SumBi2);
    EXPECT_EQ(many.ChainState.t, one.ChainState.t);
  }
}

TEST(MakeSteps, AFaultPutsTheChainBackToTheStepBeforeIt) {
  for (Precision precision : {Precision::Exact, Precision::Double}) {
    SCOPED_TRACE(PrecisionName(precision));
    // As above: the amplitudes grow until a step overflows.
    Chain single = SmallModel{.N = 2, .wPrime = -1e10, .precision = precision}.Make();
    single.MutableCurrent()[0] = 1.0;
    single.MutableCurrent()[7] = 1e-3;
    MakeCurrentNewest(single);
    Chain batch = single;
    ClearFloatingPointFaults();
    int64_t singleSteps = 0;
    try {
      for (; singleSteps < 100; ++singleSteps) MakeStep(single);
    } catch (const FloatingPointFault&) {
    }
    ASSERT_GT(singleSteps, 0);
    ASSERT_LT(singleSteps, 100) << "no fault in 100 steps";
    // The single run's fault left its flags set, so they are cleared before the batch runs.
    ClearFloatingPointFaults();
    // -1 can never be a step count, so the check below shows that MakeSteps set made even though
    // it threw.
    int64_t made = -1;
    EXPECT_THROW(MakeSteps(batch, 100, made), FloatingPointFault);
    EXPECT_EQ(made, singleSteps);
    EXPECT_EQ(batch.ChainState.t, single.ChainState.t);
    EXPECT_TRUE(SameBits(batch.Current(), single.Current()));
    EXPECT_TRUE(SameBits(batch.Newest(), single.Newest()));
    EXPECT_EQ(batch.Bi2, single.Bi2);
    EXPECT_EQ(batch.SumBi2, single.SumBi2);
  }
}
