#include "core/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

double* Current(Chain& chain) { return chain.ChainState.stateTable[CurrentSlot].data(); }
const double* Next(const Chain& chain) { return chain.ChainState.stateTable[NextSlot].data(); }

/// The derivative of every row of the current state, without increments.
std::vector<double> AllDerivatives(Chain& chain) {
  std::vector<double> values;
  for (int32_t j = 0; j < chain.Equations(); ++j) {
    chain.ChainState.tiltTerm = TiltOf(chain.ModelParams, j / 4);
    values.push_back(EvalDerivative(chain, CurrentSlot, j, false));
  }
  return values;
}

bool SameBits(const double* a, const double* b, int32_t count) {
  return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(count)) == 0;
}

}  // namespace

TEST(Equations, ZeroStateIsAFixedPoint) {
  Chain chain = SmallModel{.N = 7, .wPrime = 0.3, .delta = 0.2}.Make();
  for (double value : AllDerivatives(chain)) EXPECT_EQ(value, 0.0);
  Rk4Step(chain);
  for (int32_t j = 0; j < 4 * 7; ++j) EXPECT_EQ(Next(chain)[j], 0.0) << j;
}

TEST(Equations, OneOscillatorStepMatchesItsTaylorPolynomial) {
  // RK4 on du/dt = V, dV/dt = -u reproduces the series to h^4 exactly; a
  // stage 4 that used k3/2 instead of k3 would be off by about h^3.
  Chain chain = SmallModel{.N = 3, .wSquared = 1.0, .wPrime = 0.0}.Make();
  for (int32_t n = 0; n < 3; ++n) Current(chain)[4 * n + 2] = 1.0;
  Rk4Step(chain);
  const double h = 0.01;
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_NEAR(Next(chain)[4 * n + 2], 1 - h * h / 2 + h * h * h * h / 24, 2e-16);
    EXPECT_NEAR(Next(chain)[4 * n + 3], -h + h * h * h / 6, 2e-18);
    EXPECT_EQ(Next(chain)[4 * n], 0.0);
    EXPECT_EQ(Next(chain)[4 * n + 1], 0.0);
  }
}

TEST(Equations, AnAmplitudeOnAnEndSiteFeedsOnlyItsNeighbour) {
  // b = 1 on one end site: only Im b of the neighbour and V of the site move.
  constexpr int32_t N = 5;
  for (int32_t site : {0, N - 1}) {
    Chain chain = SmallModel{.N = N}.Make();
    Current(chain)[4 * site] = 1.0;
    const int32_t neighbour = site == 0 ? 1 : N - 2;
    const std::vector<double> d = AllDerivatives(chain);
    for (int32_t j = 0; j < 4 * N; ++j) {
      double expected = 0.0;
      if (j == 4 * neighbour + 1) expected = -1.276;
      if (j == 4 * site + 3) expected = -1.0;
      EXPECT_EQ(d[j], expected) << "site " << site << " row " << j;
    }
  }
}

TEST(Equations, TiltShiftsEachSiteByDeltaTimesItsOffsetFromTheMiddle) {
  // With eta = 0 and Im b_n = 1, d(Re b_n)/dt is the site's energy.
  struct Case {
    int32_t N;
    std::vector<double> tilts;
  };
  const Case cases[] = {
      {5, {-1.0, -0.5, 0.0, 0.5, 1.0}}, {4, {-1.0, -0.5, 0.0, 0.5}}, {2, {-0.5, 0.0}}};
  for (const Case& c : cases) {
    Chain chain = SmallModel{.N = c.N, .eta = 0.0, .delta = 0.5}.Make();
    for (int32_t n = 0; n < c.N; ++n) Current(chain)[4 * n + 1] = 1.0;
    const std::vector<double> d = AllDerivatives(chain);
    for (int32_t n = 0; n < c.N; ++n) EXPECT_EQ(d[4 * n], c.tilts[n]) << c.N << " site " << n;
    EXPECT_EQ(chain.tilt, c.tilts) << "the chain's own tilts";
  }
}

TEST(Equations, ZeroIncrementsReadLikeNoIncrements) {
  Chain chain = SmallModel{.N = 9, .wPrime = 0.4, .delta = 0.3}.Make();
  FillRandomState(chain, 11);
  for (int32_t j = 0; j < 4 * 9; ++j) {
    chain.ChainState.tiltTerm = 0.3 * (j / 4 - 4);
    const double plain = EvalDerivative(chain, CurrentSlot, j, false);
    EXPECT_EQ(EvalDerivative(chain, CurrentSlot, j, true), plain) << j;
  }
}

TEST(Equations, SiteSweepGivesTheBitsOfTheRowByRowStep) {
  struct Case {
    int32_t N;
    double delta;
    double etaII0;
    double wPrime;
    uint32_t seed;
  };
  const Case cases[] = {{2, 0.0, 0.0, 0.006, 1},    {2, 0.37, -0.2, 1.0, 2},
                        {3, -0.11, 0.5, 0.0, 3},    {101, 0.0, 0.0, 0.006, 4},
                        {101, 0.013, 0.25, 1.0, 5}, {256, 0.2, -1.0, 0.7, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N=" << c.N << " seed=" << c.seed);
    Chain byRows = SmallModel{.N = c.N, .wPrime = c.wPrime, .delta = c.delta, .etaII0 = c.etaII0}
                       .Make();
    FillRandomState(byRows, c.seed);
    Chain bySites = byRows;
    const int32_t rows = 4 * c.N;
    for (int step = 0; step < 4; ++step) {
      Rk4StepByRows(byRows);
      Rk4Step(bySites);
      const ChainStateRecord& a = byRows.ChainState;
      const ChainStateRecord& b = bySites.ChainState;
      EXPECT_TRUE(SameBits(Next(bySites), Next(byRows), rows)) << "state, step " << step;
      EXPECT_TRUE(SameBits(b.stageIncrement.data(), a.stageIncrement.data(), rows))
          << "increments, step " << step;
      for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(SameBits(b.stageK[s].data(), a.stageK[s].data(), rows))
            << "k" << s + 1 << ", step " << step;
      }
      EXPECT_TRUE(SameBits(&b.tiltTerm, &a.tiltTerm, 1));
      CommitStep(byRows);
      CommitStep(bySites);
    }
  }
}

TEST(Equations, TheLoopsStepGivesTheBitsOfTheStepAndItsProbabilities) {
  // Rk4StepWithProbabilities sums the norm inside the last sweep, whose
  // sites come in the order 0, N - 1, 1, 2, ...: the sum must still run
  // from site 0 up.
  for (int32_t N : {2, 3, 101, 256}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    Chain apart = SmallModel{.N = N, .wPrime = 0.4, .delta = 0.03}.Make();
    FillRandomState(apart, 7);
    Chain together = apart;
    for (int step = 0; step < 3; ++step) {
      Rk4Step(apart);
      UpdateProbabilities(apart);
      Rk4StepWithProbabilities(together);
      EXPECT_TRUE(SameBits(Next(together), Next(apart), 4 * N)) << "state, step " << step;
      EXPECT_TRUE(SameBits(together.Bi2.data(), apart.Bi2.data(), N)) << "Bi2, step " << step;
      EXPECT_TRUE(SameBits(&together.SumBi2, &apart.SumBi2, 1)) << "norm, step " << step;
      CommitStep(apart);
      CommitStep(together);
    }
  }
}

TEST(Equations, CommitCopiesTheNextValueExactly) {
  Chain chain = SmallModel{.N = 4}.Make();
  FillRandomState(chain, 9);
  Rk4Step(chain);
  CommitStep(chain);
  EXPECT_TRUE(SameBits(Current(chain), Next(chain), 16));
}
