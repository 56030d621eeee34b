// Where a run can start besides the programs' schemes, and what the
// dynamics then do from there where the answer is known.
#include "core/initial_condition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/diagnostics.h"
#include "core/equations.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

void Step(Chain& chain, int32_t steps) { chain.Advance(steps); }

InitialCondition Site(int32_t site) {
  InitialCondition c;
  c.kind = InitialCondition::Kind::Site;
  c.site = site;
  return c;
}

InitialCondition Gaussian(double center, double width, double k0) {
  InitialCondition c;
  c.kind = InitialCondition::Kind::Gaussian;
  c.center = center;
  c.width = width;
  c.k0 = k0;
  return c;
}

}  // namespace

TEST(InitialCondition, FromOneSiteTheChargeSpreadsBallisticallyAsBesselFunctions) {
  // Without coupling the amplitudes obey i db_n/dt = eta (b_n-1 + b_n+1), so
  // from b_K = 1 they are (-i)^(n-K) J_n-K(2 eta t) until the ends are
  // reached: at t = 20 the front is at 2 eta t = 40 sites from the middle.
  Chain chain = SmallModel{.N = 201, .eta = 1.0, .kappa = 0.0, .wPrime = 0.5}.Make();
  LoadInitialCondition(chain, Site(100));
  EXPECT_EQ(chain.State()[4 * 100], 1.0);
  EXPECT_EQ(chain.State()[4 * 100 + 2], -1.0) << "u = -|b|^2 / wSquared";
  Step(chain, 2000);
  ASSERT_NEAR(chain.T(), 20.0, 1e-9);
  for (int32_t n = 0; n < 201; ++n) {
    const double bessel = std::cyl_bessel_j(static_cast<double>(std::abs(n - 100)), 40.0);
    ASSERT_NEAR(chain.Probabilities()[n], bessel * bessel, 1e-8) << "site " << n;
  }
}

TEST(InitialCondition, AGaussianIsNormalisedCentredAndMovesAtTheGroupVelocity) {
  const double eta = 0.5, k0 = std::numbers::pi / 3;
  Chain chain = SmallModel{.N = 401, .eta = eta, .kappa = 0.0, .wSquared = 2.0}.Make();
  LoadInitialCondition(chain, Gaussian(200, 12, k0));
  const std::span<const double> start = chain.State();
  EXPECT_NEAR(NormOf(start), 1.0, 1e-15);
  const Diagnostics before = ComputeDiagnostics(chain, start);
  EXPECT_NEAR(before.X, 201.0, 1e-9) << "X counts sites from 1";
  for (int32_t n = 0; n < 401; ++n) {
    const double p = start[4 * n] * start[4 * n] + start[4 * n + 1] * start[4 * n + 1];
    ASSERT_DOUBLE_EQ(start[4 * n + 2], -p / 2.0);
    ASSERT_EQ(start[4 * n + 3], 0.0);
  }
  // The dispersion of these equations is omega(k) = 2 eta cos k: a wide
  // packet's centre moves at -2 eta sin k0.
  Step(chain, 3000);
  const Diagnostics after = ComputeDiagnostics(chain, chain.State());
  const double velocity = (after.X - before.X) / chain.T();
  EXPECT_NEAR(velocity, -2 * eta * std::sin(k0), 0.01 * 2 * eta * std::sin(k0));
}

TEST(InitialCondition, AGivenStateIsTakenBitForBit) {
  Chain source = SmallModel{.N = 6, .wPrime = 0.2}.Make();
  FillRandomState(source, 4);
  InitialCondition state;
  state.kind = InitialCondition::Kind::State;
  state.state.assign(source.State().begin(), source.State().end());
  Chain chain = SmallModel{.N = 6, .wPrime = 0.2, .etaII0 = 0.25}.Make();
  ASSERT_EQ(RefusalOf(state, chain), "");
  LoadInitialCondition(chain, state);
  EXPECT_EQ(std::vector<double>(chain.State().begin(), chain.State().end()), state.state);
  EXPECT_EQ(chain.SiteEnergies()[3], 0.25);
}

TEST(InitialCondition, RefusesWhatCannotStartTheChain) {
  const Chain chain = SmallModel{.N = 10}.Make();
  InitialCondition shortState;
  shortState.kind = InitialCondition::Kind::State;
  shortState.state.assign(36, 0.0);
  InitialCondition nanState = shortState;
  nanState.state.assign(40, 0.0);
  nanState.state[0] = 1.0;
  nanState.state[7] = NAN;
  InitialCondition zeroState = nanState;
  zeroState.state.assign(40, 0.0);
  InitialCondition hugeState = zeroState;
  hugeState.state[0] = 1.0;
  hugeState.state[2] = 1.7e308;  // finite, but the first step overflows
  InitialCondition tinyState = zeroState;
  tinyState.state[0] = 1e-200;  // its square underflows: no norm to speak of
  const InitialCondition bad[] = {Site(-1),
                                  Site(10),
                                  Gaussian(5, 0, 1),
                                  Gaussian(5, -1, 1),
                                  Gaussian(NAN, 1, 1),
                                  Gaussian(5, 1, INFINITY),
                                  Gaussian(1e6, 1, 0),
                                  Gaussian(-30, 1, 0),  // weights of 1e-196 and less: no norm
                                  shortState,
                                  nanState,
                                  zeroState,
                                  hugeState,
                                  tinyState};
  for (const InitialCondition& condition : bad) {
    EXPECT_NE(RefusalOf(condition, chain), "") << condition.Describe();
  }
  for (const InitialCondition& condition : {Site(0), Site(9), Gaussian(-3, 2, 0.1)}) {
    EXPECT_EQ(RefusalOf(condition, chain), "") << condition.Describe();
  }
}
