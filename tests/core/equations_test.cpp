#include "core/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/chain_state.h"
#include "tests/support/small_model.h"

namespace {

double* Current() { return ChainState.stateTable[CurrentSlot]; }
double* Next() { return ChainState.stateTable[NextSlot]; }

/// The derivative of every row of the current state, without increments.
std::vector<double> AllDerivatives() {
  std::vector<double> values;
  for (int32_t j = 0; j < 4 * ModelParams.N; ++j) {
    ChainState.tiltTerm = static_cast<double>(static_cast<long double>(ModelParams.delta) *
                                              static_cast<long double>(j / 4 - ModelParams.N / 2));
    values.push_back(EvalDerivative(CurrentSlot, j, false));
  }
  return values;
}

bool SameBits(const double* a, const double* b, int32_t count) {
  return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(count)) == 0;
}

}  // namespace

TEST(Equations, ZeroStateIsAFixedPoint) {
  SmallModel{.N = 7, .wPrime = 0.3, .delta = 0.2}.Install();
  for (double value : AllDerivatives()) EXPECT_EQ(value, 0.0);
  Rk4Step();
  for (int32_t j = 0; j < 4 * 7; ++j) EXPECT_EQ(Next()[j], 0.0) << j;
}

TEST(Equations, OneOscillatorStepMatchesItsTaylorPolynomial) {
  // RK4 on du/dt = V, dV/dt = -u reproduces the series to h^4 exactly; a
  // stage 4 that used k3/2 instead of k3 would be off by about h^3.
  SmallModel{.N = 3, .wSquared = 1.0, .wPrime = 0.0}.Install();
  for (int32_t n = 0; n < 3; ++n) Current()[4 * n + 2] = 1.0;
  Rk4Step();
  const double h = 0.01;
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_NEAR(Next()[4 * n + 2], 1 - h * h / 2 + h * h * h * h / 24, 2e-16);
    EXPECT_NEAR(Next()[4 * n + 3], -h + h * h * h / 6, 2e-18);
    EXPECT_EQ(Next()[4 * n], 0.0);
    EXPECT_EQ(Next()[4 * n + 1], 0.0);
  }
}

TEST(Equations, AnAmplitudeOnAnEndSiteFeedsOnlyItsNeighbour) {
  // b = 1 on one end site: only Im b of the neighbour and V of the site move.
  constexpr int32_t N = 5;
  for (int32_t site : {0, N - 1}) {
    SmallModel{.N = N}.Install();
    Current()[4 * site] = 1.0;
    const int32_t neighbour = site == 0 ? 1 : N - 2;
    const std::vector<double> d = AllDerivatives();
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
    SmallModel{.N = c.N, .eta = 0.0, .delta = 0.5}.Install();
    for (int32_t n = 0; n < c.N; ++n) Current()[4 * n + 1] = 1.0;
    const std::vector<double> d = AllDerivatives();
    for (int32_t n = 0; n < c.N; ++n) EXPECT_EQ(d[4 * n], c.tilts[n]) << c.N << " site " << n;
  }
}

TEST(Equations, ZeroIncrementsReadLikeNoIncrements) {
  SmallModel{.N = 9, .wPrime = 0.4, .delta = 0.3}.Install();
  FillRandomState(11);
  for (int32_t j = 0; j < 4 * 9; ++j) {
    ChainState.tiltTerm = 0.3 * (j / 4 - 4);
    const double plain = EvalDerivative(CurrentSlot, j, false);
    EXPECT_EQ(EvalDerivative(CurrentSlot, j, true), plain) << j;
  }
}

TEST(Equations, NoRowBeyondTheChainIsRead) {
  // Poison the rows past the last site: a step that read them would carry
  // NaN into the state.
  SmallModel{.N = 2, .wPrime = 0.1}.Install();
  FillRandomState(5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t j = 8; j < 16; ++j) {
    Current()[j] = nan;
    ChainState.stageIncrement[j] = nan;
  }
  for (int step = 0; step < 3; ++step) {
    Rk4Step();
    for (int32_t j = 0; j < 8; ++j) ASSERT_TRUE(std::isfinite(Next()[j])) << j;
    CommitStep();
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
    SmallModel model{.N = c.N, .wPrime = c.wPrime, .delta = c.delta, .etaII0 = c.etaII0};
    model.Install();
    FillRandomState(c.seed);
    const int32_t rows = 4 * c.N;
    std::vector<double> start(Current(), Current() + rows);
    std::vector<double> etaII(ModelParams.etaII, ModelParams.etaII + c.N);

    std::vector<std::vector<double>> byRows;
    for (int step = 0; step < 4; ++step) {
      Rk4StepByRows();
      byRows.emplace_back(Next(), Next() + rows);
      byRows.emplace_back(ChainState.stageIncrement, ChainState.stageIncrement + rows);
      for (const double* k : ChainState.stageK) byRows.emplace_back(k, k + rows);
      byRows.push_back({ChainState.tiltTerm});
      CommitStep();
    }

    model.Install();
    std::copy(start.begin(), start.end(), Current());
    std::copy(etaII.begin(), etaII.end(), ModelParams.etaII);
    size_t index = 0;
    for (int step = 0; step < 4; ++step) {
      Rk4Step();
      EXPECT_TRUE(SameBits(Next(), byRows[index++].data(), rows)) << "state, step " << step;
      EXPECT_TRUE(SameBits(ChainState.stageIncrement, byRows[index++].data(), rows))
          << "increments, step " << step;
      for (const double* k : ChainState.stageK) {
        EXPECT_TRUE(SameBits(k, byRows[index++].data(), rows)) << "k, step " << step;
      }
      EXPECT_TRUE(SameBits(&ChainState.tiltTerm, byRows[index++].data(), 1));
      CommitStep();
    }
  }
}

TEST(Equations, CommitCopiesTheNextValueExactly) {
  SmallModel{.N = 4}.Install();
  FillRandomState(9);
  Rk4Step();
  CommitStep();
  EXPECT_TRUE(SameBits(Current(), Next(), 16));
}
