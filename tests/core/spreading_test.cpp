// The spreading observables (X, width, msd) on chains and rings, against a
// long free chain and the closed form of a free particle, and the diffusion
// coefficient's fit.
#include "core/spreading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/diagnostics.h"
#include "core/initial_condition.h"
#include "tests/support/small_model.h"

namespace {

/// A free particle (kappa = 0, no disorder, no tilt) on N sites, free or a
/// ring, in the double path, which rings need.
Chain FreeParticle(int32_t N, bool ring, double eta) {
  SmallModel model{.N = N, .eta = eta, .kappa = 0.0, .precision = Precision::Double};
  ModelParamsRecord params = model.Params();
  if (ring) params.ends = PeriodicEnds;
  return Chain(params, Precision::Double);
}

InitialCondition Gaussian(double center, double width, double k0) {
  InitialCondition packet;
  packet.kind = InitialCondition::Kind::Gaussian;
  packet.center = center;
  packet.width = width;
  packet.k0 = k0;
  return packet;
}

InitialCondition Site(int32_t site) {
  InitialCondition start;
  start.kind = InitialCondition::Kind::Site;
  start.site = site;
  return start;
}

}  // namespace

TEST(Spreading, APacketCrossingARingsSeamMovesAndSpreadsAsOnALongChain) {
  // k0 = pi/2 moves the packet at -2 eta sites per unit time: on the ring of
  // 64 sites from site 30 across the seam (near t = 15) to about site 44; on
  // the chain of 240 from 150 to 100, far from its ends. Its probability is
  // 3.5 sites wide.
  constexpr double Eta = 1.0, K0 = std::numbers::pi / 2, Width = 3.5 * std::numbers::sqrt2;
  Chain ring = FreeParticle(64, true, Eta);
  Chain chain = FreeParticle(240, false, Eta);
  LoadInitialCondition(ring, Gaussian(30, Width, K0));
  LoadInitialCondition(chain, Gaussian(150, Width, K0));
  const Diagnostics ringStart = ComputeDiagnostics(ring, ring.State());
  const Diagnostics chainStart = ComputeDiagnostics(chain, chain.State());
  EXPECT_NEAR(ringStart.width, 3.5, 0.01);
  EXPECT_NEAR(ring.StartCentre(), 30.0, 1e-9);
  bool crossed = false;
  // A refresh every 50 steps, as the programs' runs have them.
  for (int refresh = 1; refresh <= 50; ++refresh) {
    ring.Advance(50);
    chain.Advance(50);
    const Diagnostics r = ComputeDiagnostics(ring, ring.State());
    const Diagnostics c = ComputeDiagnostics(chain, chain.State());
    SCOPED_TRACE("t = " + std::to_string(ring.T()));
    EXPECT_NEAR(r.X - ringStart.X, c.X - chainStart.X, 0.05);
    EXPECT_NEAR(r.width, c.width, 0.01 * c.width);
    EXPECT_NEAR(r.msd, c.msd, 0.01 * c.msd + 1e-9);
    crossed = crossed || r.X < 1;
  }
  EXPECT_TRUE(crossed) << "the packet went across the seam";
  EXPECT_NEAR(chain.T(), 25.0, 1e-9);
  EXPECT_NEAR(ComputeDiagnostics(ring, ring.State()).X - ringStart.X, -50.0, 1.0);

  // A snapshot carries the start and the followed centre: a chain restored
  // from it measures the state as the one that stepped there.
  Chain restored = FreeParticle(64, true, Eta);
  restored.Restore(ring.Save());
  const Diagnostics fromSnapshot = ComputeDiagnostics(restored, restored.State());
  const Diagnostics stepped = ComputeDiagnostics(ring, ring.State());
  EXPECT_EQ(fromSnapshot.X, stepped.X);
  EXPECT_EQ(fromSnapshot.msd, stepped.msd);
}

TEST(Spreading, AChargeFromOneSiteSpreadsBallistically) {
  // Without coupling the charge from one site spreads as |b_n|^2 =
  // J_(n - n0)(2 eta t)^2, whose second moment is 2 eta^2 t^2; on the ring it
  // goes across the seam on one side by t = 20.
  constexpr double Eta = 0.8;
  const struct {
    const char* name;
    int32_t N, site;
    bool ring;
  } cases[] = {{"free chain", 201, 100, false}, {"ring", 101, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain = FreeParticle(c.N, c.ring, Eta);
    LoadInitialCondition(chain, Site(c.site));
    EXPECT_EQ(chain.StartCentre(), c.site);
    EXPECT_EQ(ComputeDiagnostics(chain, chain.State()).msd, 0.0);
    while (chain.Steps() < 2000) chain.Advance(50);
    const double t = chain.T();
    ASSERT_NEAR(t, 20.0, 1e-9);
    const Diagnostics d = ComputeDiagnostics(chain, chain.State());
    EXPECT_NEAR(d.msd, 2 * Eta * Eta * t * t, 0.01 * 2 * Eta * Eta * t * t);
    // Spread evenly both ways: the centre stays at the start.
    EXPECT_NEAR(d.X - 1, c.site, 1e-6);
    EXPECT_NEAR(d.width * d.width, d.msd, 1e-6 * d.msd);
  }
}

TEST(Spreading, ARingsStartIsItsPacketsCentreWhereverItLies) {
  // A packet astride the seam, centred between site 39 and site 0 of 40,
  // its probability sqrt(2) sites wide: the plain mean of n would put it
  // mid-ring, and its spread at half the ring.
  constexpr int32_t N = 40;
  Chain ring = FreeParticle(N, true, 1.0);
  std::vector<double> state(4 * N, 0.0);
  double norm = 0;
  for (int32_t n = 0; n < N; ++n) {
    const double apart = std::min(std::abs(n + 0.5), std::abs(n + 0.5 - N));
    state[4 * n] = std::exp(-apart * apart / 8);
    norm += state[4 * n] * state[4 * n];
  }
  for (int32_t n = 0; n < N; ++n) state[4 * n] /= std::sqrt(norm);
  LoadState(ring, state);
  EXPECT_NEAR(ring.StartCentre(), -0.5, 1e-9);
  const Diagnostics d = ComputeDiagnostics(ring, ring.State());
  EXPECT_NEAR(d.X, 0.5, 1e-9);
  EXPECT_NEAR(d.width, std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(d.msd, 2.0, 1e-9);
}

TEST(Spreading, DiffusionIsHalfTheSlopeOfMsdOverTheSecondHalf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<double> t, msd;
    double D;  // NaN: none
  } cases[] = {
      // The first half's rows (t < 5) do not count, however they lie.
      {"linear in the second half", {0, 2, 4, 5, 7, 10}, {0, 90, -3, 11, 15, 21}, 1.0},
      {"a least-squares line through scatter", {6, 8, 10, 12}, {1, 3, 2, 4}, 0.2},
      {"one row in the second half", {0, 1, 2, 10}, {0, 1, 2, 3}, nan},
      {"rows of one time", {4, 4}, {1, 2}, nan},
      {"no rows", {}, {}, nan},
      {"unequal rows", {1, 2, 3}, {1, 2}, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double D = DiffusionCoefficient(c.t, c.msd);
    if (std::isnan(c.D)) {
      EXPECT_TRUE(std::isnan(D)) << D;
    } else {
      EXPECT_NEAR(D, c.D, 1e-15);
    }
  }
}
