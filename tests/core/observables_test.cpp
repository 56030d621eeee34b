#include "core/observables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/chain_internals.h"
#include "tests/support/small_model.h"

TEST(Observables, ProbabilitiesComeFromTheNextValueSlot) {
  ChainWork chain = ChainInternals::Work(SmallModel{.N = 3}.Make());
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
  ChainWork chain = ChainInternals::Work(SmallModel{.N = 3}.Make());
  double* next = chain.ChainState.stateTable[NextSlot].data();
  next[0] = 1.0;
  next[4] = 1e-8;
  next[8] = 1e-8;
  EXPECT_EQ(UpdateProbabilities(chain), 1.0);
  EXPECT_EQ(NormOf(chain.Newest()), 1.0);
}

namespace {

/// A profile of N sites: a uniform floor plus Gaussian humps (centre,
/// width, weight), normalised to 1.
std::vector<double> Profile(int N, double floor,
                            std::initializer_list<std::array<double, 3>> humps) {
  std::vector<double> p(N, floor);
  for (const auto& [centre, width, weight] : humps) {
    for (int n = 0; n < N; ++n) {
      p[n] += weight * std::exp(-(n - centre) * (n - centre) / (2 * width * width));
    }
  }
  double sum = 0;
  for (double v : p) sum += v;
  for (double& v : p) v /= sum;
  return p;
}

}  // namespace

// A polaron is a hump well above the uniform level that
// holds a share of the norm, not any local maximum above a tenth of the largest.
TEST(Polarons, AnExtendedStateWithRipplesHasNone) {
  std::vector<double> p(71);
  double sum = 0;
  for (int n = 0; n < 71; ++n) sum += p[n] = 1 + 0.9 * std::cos(0.9 * n);
  for (double& v : p) v /= sum;
  EXPECT_EQ(CountPolarons(p), 0);
  EXPECT_EQ(CountPolarons(std::vector<double>(71, 1.0 / 71)), 0);
  EXPECT_EQ(CountPolarons(std::vector<double>(71, 0.0)), 0);
}

TEST(Polarons, OneHumpIsOne) {
  EXPECT_EQ(CountPolarons(Profile(71, 1e-4, {{35, 2, 1}})), 1);
  std::vector<double> site(71, 0.0);
  site[0] = 1;  // all on an end site
  EXPECT_EQ(CountPolarons(site), 1);
}

TEST(Polarons, ThreeSeparatedHumpsAreThree) {
  EXPECT_EQ(CountPolarons(Profile(71, 1e-4, {{10, 2, 1}, {35, 2, 1}, {60, 2, 1}})), 3);
  EXPECT_EQ(CountPolarons(Profile(71, 1e-4, {{25, 2, 1}, {40, 2, 0.8}})), 2);
}

TEST(Polarons, TwoTouchingHumpsAreOne) {
  EXPECT_EQ(CountPolarons(Profile(71, 1e-4, {{30, 2, 1}, {36, 2, 1}})), 1);
}

TEST(Polarons, AHumpWithTooSmallAShareIsNone) {
  // A second hump with 1 % of the norm is a ripple beside the polaron.
  EXPECT_EQ(CountPolarons(Profile(201, 0, {{50, 2, 1}, {150, 1, 0.02}})), 1);
}
