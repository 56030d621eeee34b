// A ring (ends = periodic) in the double path, against closed forms of the
// free particle on a ring, and against itself on every instruction set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/chain_internals.h"
#include "core/double_step.h"
#include "core/site_energies.h"
#include "tests/support/small_model.h"

namespace {

/// A ring without coupling (kappa = 0): the charge moves as a free
/// particle on N sites.
Chain FreeParticleRing(int32_t N, double h) {
  SmallModel model{.N = N, .eta = 1.276, .kappa = 0.0, .h = h, .precision = Precision::Double};
  ModelParamsRecord params = model.Params();
  params.ends = PeriodicEnds;
  Chain chain(params, Precision::Double);
  GiveSiteEnergies(chain, std::vector<double>(static_cast<size_t>(N), 0.0));
  return chain;
}

void Steps(Chain& chain, int64_t count) { chain.Advance(count); }

/// b_n = exp(i (K n + phase)) / sqrt(N) in the chain's current state.
void LoadPlaneWave(Chain& chain, double K) {
  const int32_t N = chain.Sites();
  std::vector<double> x(4 * static_cast<size_t>(N), 0.0);
  for (int32_t n = 0; n < N; ++n) {
    x[4 * n] = std::cos(K * n) / std::sqrt(N);
    x[4 * n + 1] = std::sin(K * n) / std::sqrt(N);
  }
  LoadState(chain, x);
}

double CentreOf(const Chain& chain) {
  double centre = 0;
  for (int32_t n = 0; n < chain.Sites(); ++n) centre += n * chain.Probabilities()[n];
  return centre / chain.Norm();
}

}  // namespace

TEST(PeriodicEnds, APlaneWaveKeepsItsProfileAndTurnsAt2EtaCosK) {
  // On a ring every K = 2 pi m / N is an eigenstate with energy 2 eta cos K:
  // b_n(t) = exp(i (K n - 2 eta cos K t)) / sqrt(N). On a free chain the
  // ends scatter it within a few steps' time.
  for (const int32_t N : {16, 21}) {
    for (const int32_t m : {1, 3}) {
      SCOPED_TRACE("N = " + std::to_string(N) + ", m = " + std::to_string(m));
      const double K = 2 * std::numbers::pi * m / N;
      Chain chain = FreeParticleRing(N, 0.01);
      LoadPlaneWave(chain, K);
      Steps(chain, 2000);
      const double t = chain.T();
      const double energy = 2 * 1.276 * std::cos(K);
      // The method's phase error: (E h)^5 / 120 a step, t / h steps.
      const double h = 0.01;
      const double stepError =
          t / h * std::pow(std::abs(energy) * h, 5) / 120 / std::sqrt(N) + 1e-13;
      // and its norm loss: (E h)^6 / 72 a step.
      const double normLoss = t / h * std::pow(std::abs(energy) * h, 6) / 72 + 1e-14;
      for (int32_t n = 0; n < N; ++n) {
        EXPECT_NEAR(chain.Probabilities()[n], chain.Probabilities()[0], 1e-15) << "site " << n;
        EXPECT_NEAR(chain.Probabilities()[n], 1.0 / N, 2 * normLoss / N) << "site " << n;
        EXPECT_NEAR(chain.State()[4 * n], std::cos(K * n - energy * t) / std::sqrt(N),
                    2 * stepError);
        EXPECT_NEAR(chain.State()[4 * n + 1], std::sin(K * n - energy * t) / std::sqrt(N),
                    2 * stepError);
      }
    }
  }
}

TEST(PeriodicEnds, APacketThatLeavesAtOneEndComesInAtTheOther) {
  // A packet at site 8 with K0 = pi/2 moves left at the group velocity
  // -2 eta sin K0, reaches site 0 at t ~ 3 and goes on from site N-1 on a
  // ring; a free chain's end turns it back. At t = 8 the ring's packet is
  // centred near 8 - 2 eta t + N.
  const int32_t N = 61;
  const double eta = 1.276;
  Chain ring = FreeParticleRing(N, 0.01);
  SmallModel freeModel{.N = N, .eta = eta, .kappa = 0.0, .precision = Precision::Double};
  Chain open = freeModel.Make();
  for (Chain* chain : {&ring, &open}) {
    std::vector<double> x(4 * static_cast<size_t>(N), 0.0);
    for (int32_t n = 0; n < N; ++n) {
      const double envelope = std::exp(-(n - 8.0) * (n - 8.0) / 8.0);
      x[4 * n] = envelope * std::cos(std::numbers::pi / 2 * n);
      x[4 * n + 1] = envelope * std::sin(std::numbers::pi / 2 * n);
    }
    LoadState(*chain, x);
    const double norm = chain->Norm();
    Steps(*chain, 800);
    EXPECT_NEAR(chain->Norm(), norm, 1e-9 * norm) << "the norm is kept";
  }
  const double travelled = 2 * eta * ring.T();
  const double expected = 8.0 - travelled + N;
  EXPECT_NEAR(CentreOf(ring), expected, 2.0);
  EXPECT_LT(CentreOf(open), 20.0) << "the free chain's end sends it back";
  double farEnd = 0;
  for (int32_t n = N / 2; n < N; ++n) farEnd += ring.Probabilities()[n];
  EXPECT_GT(farEnd, 0.9 * ring.Norm());
}

TEST(PeriodicEnds, GivesTheSameBitsOnEveryInstructionSetInBothForms) {
  // Each ring steps once by sweeping its stages with the ends joined (where
  // the padding must stay zero) and once in the single pass over halos, in
  // every code: the state and the norm are the same bits in all. 16: no
  // padding lane, the seam's right neighbour beyond the last block; 11 and
  // 9: padding lanes, one of them the seam's; 2 and 9: halos that wrap
  // around the ring more than once; 252 and 253: right halos that end a
  // block or spill into the next.
  std::vector<VectorCode> codes;
  for (VectorCode code : AllVectorCodes) {
    if (HasVectorCode(code)) codes.push_back(code);
  }
  for (const int32_t N : {2, 9, 11, 16, 203, 252, 253}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    std::vector<double> first;
    double firstNorm = 0;
    for (const bool pass : {false, true}) {
      for (VectorCode code : codes) {
        SCOPED_TRACE(std::string(pass ? "pass, " : "sweeps, ") + VectorCodeName(code));
        ModelParamsRecord params = SmallModel{.N = N, .wPrime = 0.3}.Params();
        params.ends = PeriodicEnds;
        Chain chain(params, Precision::Double);
        DoubleWorkRecord& work = ChainInternals::Work(chain).doubleWork;
        work.Allocate(N, true, pass ? 0 : N + 1);
        ASSERT_EQ(work.ringPass, pass);
        FillRandomState(chain, 9);
        chain.UseVectorCode(code);
        Steps(chain, 40);
        const double* current = work.Column(work.currentSet * DoubleWorkRecord::SetColumns);
        for (int32_t row = 0; row < DoubleWorkRecord::SetColumns && !pass; ++row) {
          for (int32_t n = N; n < work.paddedSites; ++n) {
            EXPECT_EQ(current[row * work.stride + n], 0.0) << "row " << row << ", lane " << n;
          }
        }
        if (first.empty()) {
          first.assign(chain.State().begin(), chain.State().end());
          firstNorm = chain.Norm();
          continue;
        }
        EXPECT_EQ(std::memcmp(chain.State().data(), first.data(), first.size() * sizeof(double)),
                  0);
        const double norm = chain.Norm();
        EXPECT_EQ(std::memcmp(&norm, &firstNorm, sizeof firstNorm), 0);
      }
    }
  }
}

TEST(PeriodicEnds, FarFromTheSeamStepsAsAFreeChain) {
  // A packet far from the seam does not feel it: over 1000 steps (t = 10,
  // about 26 sites at speed 2 eta) the ring and the free chain keep the
  // same state to the last few bits.
  const int32_t N = 200;
  Chain ring = FreeParticleRing(N, 0.01);
  SmallModel freeModel{.N = N, .kappa = 0.0, .precision = Precision::Double};
  Chain open = freeModel.Make();
  for (Chain* chain : {&ring, &open}) {
    std::vector<double> x(4 * static_cast<size_t>(N), 0.0);
    for (int32_t n = 0; n < N; ++n) x[4 * n] = std::exp(-(n - 100.0) * (n - 100.0) / 18.0);
    LoadState(*chain, x);
    Steps(*chain, 1000);
  }
  for (int32_t j = 0; j < 4 * N; ++j) {
    EXPECT_NEAR(ring.State()[j], open.State()[j], 1e-12) << "row " << j;
  }
}
