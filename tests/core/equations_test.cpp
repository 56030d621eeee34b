#include "core/equations.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/chain_internals.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

// The step kernels work on the chain's arrays: these tests build and read
// them directly.
ChainWork WorkOf(const SmallModel& model, uint32_t seed = 0) {
  Chain chain = model.Make();
  if (seed != 0) FillRandomState(chain, seed);
  return ChainInternals::Work(chain);
}

/// The next value becomes the current one, as the chain commits a step.
void Commit(ChainWork& chain) {
  std::vector<double>* slots = chain.ChainState.stateTable.data();
  slots[CurrentSlot] = slots[NextSlot];
}

double* Current(ChainWork& chain) { return chain.ChainState.stateTable[CurrentSlot].data(); }
const double* Next(const ChainWork& chain) { return chain.ChainState.stateTable[NextSlot].data(); }

/// The derivative of every row of the current state, without increments.
std::vector<double> AllDerivatives(ChainWork& chain) {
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
  ChainWork chain = WorkOf(SmallModel{.N = 7, .wPrime = 0.3, .delta = 0.2});
  for (double value : AllDerivatives(chain)) EXPECT_EQ(value, 0.0);
  Rk4Step(chain);
  for (int32_t j = 0; j < 4 * 7; ++j) EXPECT_EQ(Next(chain)[j], 0.0) << j;
}

TEST(Equations, OneOscillatorStepMatchesItsTaylorPolynomial) {
  // RK4 on du/dt = V, dV/dt = -u reproduces the series to h^4 exactly; a
  // stage 4 that used k3/2 instead of k3 would be off by about h^3.
  ChainWork chain = WorkOf(SmallModel{.N = 3, .wSquared = 1.0, .wPrime = 0.0});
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
    ChainWork chain = WorkOf(SmallModel{.N = N});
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
    ChainWork chain = WorkOf(SmallModel{.N = c.N, .eta = 0.0, .delta = 0.5});
    for (int32_t n = 0; n < c.N; ++n) Current(chain)[4 * n + 1] = 1.0;
    const std::vector<double> d = AllDerivatives(chain);
    for (int32_t n = 0; n < c.N; ++n) EXPECT_EQ(d[4 * n], c.tilts[n]) << c.N << " site " << n;
    EXPECT_EQ(chain.tilt, c.tilts) << "the chain's own tilts";
  }
}

TEST(Equations, ZeroIncrementsReadLikeNoIncrements) {
  ChainWork chain = WorkOf(SmallModel{.N = 9, .wPrime = 0.4, .delta = 0.3}, 11);
  for (int32_t j = 0; j < 4 * 9; ++j) {
    chain.ChainState.tiltTerm = 0.3 * (j / 4 - 4);
    const double plain = EvalDerivative(chain, CurrentSlot, j, false);
    EXPECT_EQ(EvalDerivative(chain, CurrentSlot, j, true), plain) << j;
  }
}

namespace {

/// A small chain with these values, its state filled at random from the seed.
struct ChainCase {
  int32_t N;
  double delta;
  double etaII0;
  double wPrime;
  uint32_t seed;

  ChainWork Make() const {
    return WorkOf(SmallModel{.N = N, .wPrime = wPrime, .delta = delta, .etaII0 = etaII0}, seed);
  }
};

}  // namespace

TEST(Equations, SiteSweepGivesTheBitsOfTheRowByRowStep) {
  const ChainCase cases[] = {{2, 0.0, 0.0, 0.006, 1},    {2, 0.37, -0.2, 1.0, 2},
                             {3, -0.11, 0.5, 0.0, 3},    {101, 0.0, 0.0, 0.006, 4},
                             {101, 0.013, 0.25, 1.0, 5}, {256, 0.2, -1.0, 0.7, 6}};
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N=" << c.N << " seed=" << c.seed);
    ChainWork byRows = c.Make();
    ChainWork bySites = byRows;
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
      Commit(byRows);
      Commit(bySites);
    }
  }
}

TEST(Equations, TheLoopsStepGivesTheBitsOfTheStepAndItsProbabilities) {
  // Rk4StepWithProbabilities sums the norm beside the last stage: the sum
  // must still run from site 0 up. Compared with the row-by-row form and
  // the probabilities formed after it, over end sites only (N = 2), one
  // interior site, tilted chains and long ones.
  const ChainCase cases[] = {{2, 0.0, 0.0, 0.4, 7},      {2, -0.3, 0.2, 0.0, 8},
                             {3, 0.03, 0.0, 0.4, 7},     {3, 0.5, -0.7, 1.0, 9},
                             {101, 0.0, 0.0, 0.006, 10}, {101, 0.013, 0.25, 0.4, 11},
                             {256, -0.2, 1.0, 0.7, 12}};
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N=" << c.N << " delta=" << c.delta);
    ChainWork apart = c.Make();
    ChainWork together = apart;
    const int32_t rows = 4 * c.N;
    for (int step = 0; step < 3; ++step) {
      Rk4StepByRows(apart);
      UpdateProbabilities(apart);
      Rk4StepWithProbabilities(together);
      EXPECT_TRUE(SameBits(Next(together), Next(apart), rows)) << "state, step " << step;
      for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(
            SameBits(together.ChainState.stageK[s].data(), apart.ChainState.stageK[s].data(), rows))
            << "k" << s + 1 << ", step " << step;
      }
      EXPECT_TRUE(SameBits(together.Bi2.data(), apart.Bi2.data(), c.N)) << "Bi2, step " << step;
      EXPECT_TRUE(SameBits(&together.SumBi2, &apart.SumBi2, 1)) << "norm, step " << step;
      Commit(apart);
      Commit(together);
    }
  }
}

namespace {

/// The product as the step defines it: formed in extended precision, then
/// rounded to double.
double ExtendedProduct(double value, double factor) {
  return static_cast<double>(static_cast<long double>(value) * factor);
}

/// Values whose product with `factor` rounds differently straight to double
/// than through the 64-bit significand: the products the double arithmetic
/// would get wrong.
std::vector<double> DoublyRoundedValues(double factor, size_t count, uint32_t seed,
                                        double scale = 1.0) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(-4.0, 4.0);
  std::vector<double> found;
  while (found.size() < count) {
    const double value = uniform(random) * scale;
    volatile double product = value * factor;  // in SSE double arithmetic
    if (product != ExtendedProduct(value, factor)) found.push_back(value);
  }
  return found;
}

/// The codes TimesStepRows has that this processor runs.
std::vector<VectorCode> ProductCodes() {
  std::vector<VectorCode> codes;
  for (VectorCode code : AllVectorCodes) {
    if (HasVectorCode(code)) codes.push_back(code);
  }
  return codes;
}

}  // namespace

TEST(Equations, TimesStepRowsRoundsProductsJustBelowAPowerOfTwoLikeExtended) {
  // Just below a power of two the doubles are twice as dense: a product
  // whose 64-bit rounding lands on a midpoint there rounds up to the power
  // of two through extended precision, but to the double below it straight.
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(1.0, 2.0);
  int found = 0;
  for (int trial = 0; trial < 2000000 && found < 16; ++trial) {
    const double factor = uniform(random);
    double value = 1.0 / factor;
    for (int step = 0; step < 4; ++step, value = std::nextafter(value, 0.0)) {
      volatile double straight = value * factor;
      const double extended = ExtendedProduct(value, factor);
      if (extended != 1.0 || straight == extended) continue;
      ++found;
      for (VectorCode code : ProductCodes()) {
        double values[4] = {value, -value, value, -value};
        const double factors[4] = {factor, factor, -factor, -factor};
        TimesStepRows(values, 4, factors, code);
        const double expected[4] = {1.0, -1.0, -1.0, 1.0};
        for (int j = 0; j < 4; ++j) {
          EXPECT_EQ(values[j], expected[j])
              << VectorCodeName(code) << ": " << value << " * " << factor;
        }
      }
    }
  }
  EXPECT_EQ(found, 16) << "products rounded differently just below 1";
}

TEST(Equations, TimesStepRowsGivesTheBitsOfTheExtendedProduct) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double min = std::numeric_limits<double>::min();
  constexpr double max = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    std::vector<double> values;
    double factors[4];
  };
  std::vector<double> random;
  std::mt19937_64 engine(3);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int i = 0; i < 4000; ++i) random.push_back(uniform(engine) * std::ldexp(1.0, i % 61 - 30));
  const std::vector<double> midpoints = DoublyRoundedValues(0.01, 64, 1);
  const std::vector<double> midpointsOther = DoublyRoundedValues(0.37, 64, 2);
  const std::vector<double> midpointsSmall = DoublyRoundedValues(0.01, 64, 3, 0x1p-1012);
  std::vector<double> tiny;
  for (double value : random) tiny.push_back(value * 0x1p-1000);

  const Case cases[] = {
      {"random, the step's factors", random, {0.01, -0.01, 0.01, 0.01}},
      {"random, other factors", random, {1.0 / 3.0, -7.25e-3, 1e-5, 3.0}},
      {"double rounding, h", midpoints, {0.01, -0.01, 0.01, 0.01}},
      {"double rounding, 0.37", midpointsOther, {0.37, 0.37, -0.37, 0.37}},
      {"double rounding, products near the smallest normal",
       midpointsSmall,
       {0.01, -0.01, 0.01, 0.01}},
      {"random, products near and below the smallest normal", tiny, {0.01, -0.01, 0.5, 0x1p-40}},
      // Products that are powers of two, and their neighbours, where the
      // units of the doubles halve below.
      {"powers of two",
       {0.5, 1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 3.0, 1.5, 0.75,
        1.0 + 0x1p-52},
       {2.0, 1.0 / 3.0, 3.0, 0.5}},
      {"zeros", {0.0, -0.0, 0.0, -0.0, -0.0, 0.0, -0.0, 0.0}, {0.01, -0.01, 0.01, -0.01}},
      // Products below the normal doubles, at their edge, and vanishing.
      {"subnormal",
       {min, -min, min * 3.3, 0x1p-1074, 1e-300, -1e-310, 0x1p-960, 0x1p-958},
       {0.01, -0.01, 0.7, 0.5}},
      {"overflow and infinities",
       {max, -max, 1e307, inf, -inf, 0x1p1000, 0x1p999, 1e300},
       {2.0, -1.5, 0.99, 0.01}},
      {"infinities, no overflow", {inf, -inf, 1.0, -inf}, {0.01, 0.01, 0.01, -0.01}},
      {"NaNs", {std::nan(""), -std::nan(""), 1.0, std::nan("7")}, {0.01, 0.01, -0.01, -0.01}},
  };
  // The faults a run checks for after each step: the same ones must be raised.
  constexpr int faults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  for (const Case& c : cases) {
    for (VectorCode code : ProductCodes()) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << VectorCodeName(code));
      std::vector<double> expected;
      std::feclearexcept(faults);
      for (size_t j = 0; j < c.values.size(); ++j) {
        expected.push_back(ExtendedProduct(c.values[j], c.factors[j % 4]));
      }
      const int expectedFaults = std::fetestexcept(faults);
      std::vector<double> values = c.values;
      std::feclearexcept(faults);
      TimesStepRows(values.data(), static_cast<int32_t>(values.size()), c.factors, code);
      EXPECT_EQ(std::fetestexcept(faults), expectedFaults) << "faults raised";
      std::feclearexcept(faults);
      for (size_t j = 0; j < values.size(); ++j) {
        EXPECT_TRUE(SameBits(&values[j], &expected[j], 1))
            << "row " << j << ": " << c.values[j] << " * " << c.factors[j % 4] << " gave "
            << values[j] << ", not " << expected[j];
      }
    }
  }
}
