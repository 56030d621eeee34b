// The double path against the exact one, against itself on every vector
// instruction set, and against the physics: the energy it keeps.
#include "core/double_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/chain_internals.h"
#include "core/diagnostics.h"
#include "profiles/program_profile.h"
#include "tests/support/small_model.h"

namespace {

void Advance(Chain& chain, int32_t steps) { chain.Advance(steps); }

/// The profile's chain in the given precision after `steps` steps.
Chain AfterSteps(const ProgramProfile& profile, Precision precision, int32_t steps) {
  // Both arithmetics start from the same ProgramChain of the profile, so AfterSteps results for
  // Exact and Double differ only in how they were stepped.
  Chain chain = ProgramChain(profile, precision);
  Advance(chain, steps);
  return chain;
}

ProgramProfile TiltedWithOnSiteEnergy() {
  // A copy of the chainsim101 profile with a tilt and a nonzero etaII0 switched on; its new name
  // tells its runs apart in the agreement test's SCOPED_TRACE.
  ProgramProfile profile = Chainsim101Profile;
  profile.name = "chainsim101, delta = 0.01, etaII0 = 0.3";
  profile.ModelParams.delta = 0.01;
  profile.ModelParams.etaII0 = 0.3;
  return profile;
}

/// The vector codes this processor can run; SSE2 first.
std::vector<VectorCode> AvailableCodes() {
  std::vector<VectorCode> codes;
  // Keeps the order of AllVectorCodes and drops the codes HasVectorCode says this processor cannot
  // run; the first code kept becomes the reference in the instruction-set test.
  for (VectorCode code : AllVectorCodes) {
    if (HasVectorCode(code)) codes.push_back(code);
  }
  return codes;
}

bool SameBits(std::span<const double> a, std::span<const double> b) {
  // memcmp rather than ==, so 0.0 and -0.0 count as different and a NaN can match itself;
  // size_bytes gives the length in bytes.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

}  // namespace

TEST(DoubleStep, AgreesWithTheExactPathOverFiveThousandSteps) {
  std::vector<ProgramProfile> profiles;
  for (const ProgramProfile* profile : AllProfiles()) profiles.push_back(*profile);
  profiles.push_back(TiltedWithOnSiteEnergy());
  for (const ProgramProfile& profile : profiles) {
    SCOPED_TRACE(profile.name);
    const Chain exact = AfterSteps(profile, Precision::Exact, 5000);
    const Chain twin = AfterSteps(profile, Precision::Double, 5000);
    EXPECT_EQ(twin.T(), exact.T());
    // Row 4n + 2 of each site holds u; the assertion makes sure the run moved some oscillator, so
    // the u comparisons below are not all between zeros.
    double largestU = 0;
    for (int32_t n = 0; n < exact.Sites(); ++n) {
      largestU = std::max(largestU, std::abs(exact.State()[4 * n + 2]));
    }
    ASSERT_GT(largestU, 0.0);
    for (int32_t n = 0; n < exact.Sites(); ++n) {
      const std::span<const double> e = exact.State().subspan(4 * n, 4);
      const std::span<const double> d = twin.State().subspan(4 * n, 4);
      // The amplitudes get an absolute tolerance and u one relative to its exact value: a site
      // with u = 2.5 may differ by 2.5e-9.
      EXPECT_NEAR(d[0], e[0], 1e-9) << "Re b of site " << n;
      EXPECT_NEAR(d[1], e[1], 1e-9) << "Im b of site " << n;
      EXPECT_NEAR(d[2], e[2], 1e-9 * std::abs(e[2])) << "u of site " << n;
    }
    EXPECT_NEAR(twin.Norm(), exact.Norm(), 1e-12);
  }
}

TEST(DoubleStep, AgreesWithTheExactPathAtEverySizeOfTheLastBlock) {
  // Random states of chains whose last block of 8 sites holds 2, 3, 7, 8
  // or 1 sites, so that both ends, the ghost sites and the padding count;
  // with damping, tilt and random on-site energies.
  for (int32_t N : {2, 3, 7, 8, 9, 15, 16, 17}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const SmallModel model{.N = N, .wPrime = 0.3, .delta = 0.05};
    Chain exact = model.Make();
    SmallModel doubleModel = model;
    doubleModel.precision = Precision::Double;
    Chain twin = doubleModel.Make();
    // The same seed gives both chains the same random state, so any gap comes from the 20 steps
    // alone.
    FillRandomState(exact, 11);
    FillRandomState(twin, 11);
    Advance(exact, 20);
    Advance(twin, 20);
    for (int32_t j = 0; j < 4 * N; ++j) {
      // The tolerance is absolute near zero and relative for large values: 1e-12 for a value of 0,
      // 1e-11 for a value of 9.
      EXPECT_NEAR(twin.State()[j], exact.State()[j], 1e-12 * (1 + std::abs(exact.State()[j])))
          << "row " << j;
    }
  }
}

TEST(DoubleStep, GivesTheSameBitsOnEveryInstructionSet) {
  const std::vector<VectorCode> codes = AvailableCodes();
  // With a single code there is nothing to compare against.
  if (codes.size() < 2) GTEST_SKIP() << "this processor has SSE2 code only";
  for (int32_t N : {2, 9, 101, 1003}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    std::vector<double> first;
    double firstNorm = 0;
    for (VectorCode code : codes) {
      SCOPED_TRACE(VectorCodeName(code));
      // Each code gets a fresh chain from the same seed; the first code's state and norm become
      // the reference, and every later code must match them bit for bit.
      Chain chain =
          SmallModel{.N = N, .wPrime = 0.3, .delta = 0.01, .precision = Precision::Double}.Make();
      FillRandomState(chain, 5);
      chain.UseVectorCode(code);
      Advance(chain, 30);
      if (first.empty()) {
        first.assign(chain.State().begin(), chain.State().end());
        firstNorm = chain.Norm();
        continue;
      }
      EXPECT_TRUE(SameBits(chain.State(), first));
      const double norm = chain.Norm();
      // The norm is compared by its bytes as well, so a difference in sign or NaN payload would
      // show.
      EXPECT_EQ(std::memcmp(&norm, &firstNorm, sizeof firstNorm), 0);
    }
  }
}

TEST(DoubleStep, KeepsTheGhostSitesAndThePaddingAtZero) {
  Chain chain =
      SmallModel{.N = 11, .wPrime = 0.3, .delta = 0.05, .precision = Precision::Double}.Make();
  FillRandomState(chain, 2);
  Advance(chain, 7);
  // Reads the double path's own columns through ChainInternals; values[-1] is the slot before site
  // 0, and indices sites through paddedSites are the slots after the last site.
  const DoubleWorkRecord& work = ChainInternals::Work(chain).doubleWork;
  for (int32_t column = 0; column < DoubleWorkRecord::Columns; ++column) {
    const double* values = work.Column(column);
    EXPECT_EQ(values[-1], 0.0) << "column " << column;
    for (int32_t n = work.sites; n <= work.paddedSites; ++n) {
      EXPECT_EQ(values[n], 0.0) << "column " << column << ", site " << n;
    }
  }
}

TEST(DoubleStep, LosesEnergyWithoutDampingAsTheMethodDoesAndTheExactPath) {
  // chainsim171's model without damping to t = 20, at h and h / 2: the
  // largest relative change of E at t = 1, 2, ..., 20 falls at least tenfold
  // in either arithmetic (the method's error goes as h^4).
  for (Precision precision : {Precision::Exact, Precision::Double}) {
    SCOPED_TRACE(PrecisionName(precision));
    double drift[2] = {};
    for (int32_t halving = 0; halving < 2; ++halving) {
      ProgramProfile profile = Chainsim171Profile;
      profile.ModelParams.wPrime = 0.0;
      profile.ModelParams.h = halving == 0 ? 0.01 : 0.005;
      // Steps per unit of time: 100 × 0.01 and 200 × 0.005 both make 1, so both runs sample E at t
      // = 1, 2, ..., 20.
      const int32_t stepsPerUnit = halving == 0 ? 100 : 200;
      Chain chain = ProgramChain(profile, precision);
      const double start = ComputeDiagnostics(chain, chain.State()).E;
      for (int32_t unit = 1; unit <= 20; ++unit) {
        chain.Advance(stepsPerUnit);
        const double E = ComputeDiagnostics(chain, chain.State()).E;
        // Keeps the largest relative change of E from its starting value over the twenty samples.
        drift[halving] = std::max(drift[halving], std::abs(E - start) / std::abs(start));
      }
    }
    // A zero drift would make the ratio meaningless; 2e-8 bounds the drift at h = 0.01, and
    // halving h must divide it by at least 10, below the 16 that an h^4 error gives.
    EXPECT_GT(drift[0], 0.0);
    EXPECT_LT(drift[0], 2e-8);
    EXPECT_GE(drift[0] / drift[1], 10.0) << drift[0] << " " << drift[1];
  }
}
