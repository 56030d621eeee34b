// Site energies: the disorder's values and their statistics, energies given
// from outside, and the physics of a disordered chain: Anderson
// localisation.
#include "core/site_energies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/initial_condition.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

ModelParamsRecord Disordered(int32_t N, double W, int32_t seed, double etaII0 = 0.0) {
  ModelParamsRecord params = SmallModel{.N = N, .etaII0 = etaII0}.Params();
  params.disorder = W;
  params.seed = seed;
  return params;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// The participation number of a site:K start averaged over t = 1 .. 200,
/// at kappa = 0 in the double path.
double MeanParticipation(double W) {
  ModelParamsRecord params =
      SmallModel{.N = 101, .eta = 1.0, .kappa = 0.0, .h = 0.02, .precision = Precision::Double}
          .Params();
  params.disorder = W;
  params.seed = 7;
  Chain chain(params, Precision::Double);
  InitialCondition start;
  start.kind = InitialCondition::Kind::Site;
  start.site = 50;
  LoadInitialCondition(chain, start);
  double sum = 0;
  for (int32_t sample = 0; sample < 200; ++sample) {
    chain.Advance(50);
    double squares = 0;
    for (const double p : chain.Probabilities()) squares += p * p;
    sum += chain.Norm() * chain.Norm() / squares;
  }
  return sum / 200;
}

}  // namespace

TEST(SiteEnergies, TheSameSeedGivesTheSameBitsAndAnotherSeedOthers) {
  const std::vector<double> a = DisorderedSiteEnergies(Disordered(500, 2.0, 11));
  EXPECT_TRUE(SameBits(a, DisorderedSiteEnergies(Disordered(500, 2.0, 11))));
  const std::vector<double> other = DisorderedSiteEnergies(Disordered(500, 2.0, 12));
  int32_t equal = 0;
  for (size_t n = 0; n < a.size(); ++n) equal += a[n] == other[n];
  EXPECT_EQ(equal, 0);
  // A longer chain of the same seed begins with the same energies: each
  // site's value is its own counter's, not a place in a sequence.
  const std::vector<double> longer = DisorderedSiteEnergies(Disordered(800, 2.0, 11));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), longer.begin()));
}

TEST(SiteEnergies, AreUniformAroundEtaII0WithVarianceWSquaredOverTwelve) {
  // 20000 sites: the sample mean's standard error is W / sqrt(12 N), the
  // sample variance's about W^2 / sqrt(180 N) (uniform: fourth central
  // moment W^4 / 80).
  const int32_t N = 20000;
  for (const double W : {0.5, 3.0}) {
    SCOPED_TRACE("W = " + std::to_string(W));
    const double etaII0 = 0.25;
    const std::vector<double> energies = DisorderedSiteEnergies(Disordered(N, W, 3, etaII0));
    double mean = 0;
    for (const double e : energies) {
      EXPECT_GE(e, etaII0 - W / 2);
      EXPECT_LT(e, etaII0 + W / 2);
      mean += e;
    }
    mean /= N;
    double variance = 0;
    for (const double e : energies) variance += (e - mean) * (e - mean);
    variance /= N - 1;
    EXPECT_NEAR(mean, etaII0, 4 * W / std::sqrt(12.0 * N));
    EXPECT_NEAR(variance, W * W / 12, 4 * W * W / std::sqrt(180.0 * N));
    const auto [low, high] = std::minmax_element(energies.begin(), energies.end());
    EXPECT_LT(*low, etaII0 - 0.49 * W) << "the values fill the interval";
    EXPECT_GT(*high, etaII0 + 0.49 * W);
  }
}

TEST(SiteEnergies, WithoutDisorderEverySiteHoldsEtaII0Itself) {
  const std::vector<double> energies = DisorderedSiteEnergies(Disordered(7, 0.0, 5, -0.0));
  for (const double e : energies) EXPECT_TRUE(std::signbit(e)) << "etaII0 = -0 is kept as -0";
}

TEST(SiteEnergies, GivenEnergiesReplaceEtaII0AndSurviveALoadedInitialCondition) {
  Chain chain(Disordered(4, 0.0, 0, 9.0), Precision::Double);
  GiveSiteEnergies(chain, {0.5, -1.0, 2.0, 0.0});
  InitialCondition start;
  start.kind = InitialCondition::Kind::Site;
  start.site = 1;
  LoadInitialCondition(chain, start);
  EXPECT_EQ(std::vector<double>(chain.SiteEnergies().begin(), chain.SiteEnergies().end()),
            (std::vector<double>{0.5, -1.0, 2.0, 0.0}));
}

TEST(SiteEnergies, GivenEnergiesMustBeNFiniteValues) {
  Chain chain(Disordered(3, 0.0, 0), Precision::Exact);
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& bad : {std::vector<double>{1, 2}, std::vector<double>{1, 2, 3, 4},
                                         std::vector<double>{1, inf, 3}}) {
    EXPECT_THROW(GiveSiteEnergies(chain, bad), std::invalid_argument);
  }
  EXPECT_EQ(std::vector<double>(chain.SiteEnergies().begin(), chain.SiteEnergies().end()),
            (std::vector<double>{0, 0, 0}))
      << "a refusal changes nothing";
}

TEST(SiteEnergies, StrongDisorderKeepsASiteStartLocalised) {
  // Without coupling, a clean chain spreads a site start ballistically; with
  // W = 12 eta the eigenstates are localised on about a site, and the
  // charge stays there.
  const double clean = MeanParticipation(0.0);
  const double disordered = MeanParticipation(12.0);
  EXPECT_GT(clean, 20.0);
  EXPECT_LT(disordered, 4.0);
  EXPECT_LT(disordered, clean / 5);
}
