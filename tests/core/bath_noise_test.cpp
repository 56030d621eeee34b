// The temperature bath: equipartition with the scheme's first-order bias,
// the kicks' size, and bits that depend on (seed, site, step) alone.
#include "core/bath_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/counter_random.h"
#include "tests/support/small_model.h"

namespace {

ModelParamsRecord Bath(int32_t N, double h, double T, int32_t seed = 1) {
  ModelParamsRecord params = SmallModel{.N = N,
                                        .eta = 1.0,
                                        .kappa = 0.5,
                                        .wSquared = 2.0,
                                        .wPrime = 1.0,
                                        .h = h,
                                        .precision = Precision::Double}
                                 .Params();
  params.temperature = T;
  params.seed = seed;
  return params;
}

/// A double chain of these parameters, the charge spread evenly with its
/// oscillators at rest.
Chain BathChain(const ModelParamsRecord& params) {
  Chain chain(params, Precision::Double);
  std::vector<double> x(4 * static_cast<size_t>(params.N), 0.0);
  for (int32_t n = 0; n < params.N; ++n) x[4 * n] = 1.0 / std::sqrt(params.N);
  LoadState(chain, x);
  return chain;
}

void Steps(Chain& chain, int64_t count) { chain.Advance(count); }

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

struct Temperature {
  double mean;
  double standardError;
};

/// kappaW2 V_n^2 averaged over the sites and over `samples` instants one
/// unit of time apart after a burn-in of 20, with the standard error of
/// the mean from the spread of 20 batches of instants.
Temperature MeasuredTemperature(const ModelParamsRecord& params, int32_t samples) {
  Chain chain = BathChain(params);
  const int64_t perUnit = std::llround(1.0 / params.h);
  Steps(chain, 20 * perUnit);
  constexpr int32_t Batches = 20;
  std::vector<double> batch(Batches, 0.0);
  for (int32_t s = 0; s < samples; ++s) {
    Steps(chain, perUnit);
    double sum = 0;
    for (int32_t n = 0; n < params.N; ++n) {
      const double V = chain.State()[4 * n + 3];
      sum += params.kappaW2 * V * V;
    }
    batch[s * Batches / samples] += sum / params.N / (samples / Batches);
  }
  double mean = 0;
  for (const double b : batch) mean += b / Batches;
  double spread = 0;
  for (const double b : batch) spread += (b - mean) * (b - mean);
  return {mean, std::sqrt(spread / (Batches - 1) / Batches)};
}

}  // namespace

TEST(BathNoise, TheOscillatorsTakeTheBathsTemperatureWithAFirstOrderBias) {
  // The kick after each step leaves kappaW2 <V^2> = T (1 + wPrime h) to
  // first order in h (the oscillator's stationary variance under the
  // splitting), at every temperature: the measured bias halves with h.
  const int32_t N = 400;
  const int32_t samples = 400;
  for (const double T : {0.5, 2.0}) {
    for (const double h : {0.05, 0.025}) {
      SCOPED_TRACE("T = " + std::to_string(T) + ", h = " + std::to_string(h));
      const Temperature measured = MeasuredTemperature(Bath(N, h, T), samples);
      const double predicted = T * (1 + 1.0 * h);
      EXPECT_LT(measured.standardError, 0.006 * T) << "the test tells the bias from noise";
      EXPECT_NEAR(measured.mean, predicted, 4 * measured.standardError);
      EXPECT_GT(std::abs(measured.mean - T), 0.5 * h * T) << "the bias is there, as stated";
    }
  }
}

TEST(BathNoise, AtTemperatureZeroTheBitsAreThoseOfTheChainWithoutABath) {
  ModelParamsRecord cold = Bath(37, 0.01, 0.0);
  ModelParamsRecord plain = cold;
  plain.seed = 0;
  Chain a = BathChain(cold);
  Chain b = BathChain(plain);
  Steps(a, 300);
  Steps(b, 300);
  EXPECT_TRUE(SameBits(a.State(), b.State()));
}

TEST(BathNoise, TheBitsDependOnTheSeedSiteAndStepAloneNotOnTheCodeOrOnStopping) {
  const ModelParamsRecord params = Bath(45, 0.01, 0.7, 3);
  Chain whole = BathChain(params);
  Steps(whole, 200);
  for (VectorCode code : AllVectorCodes) {
    if (!HasVectorCode(code)) continue;
    SCOPED_TRACE(VectorCodeName(code));
    Chain pieces = BathChain(params);
    pieces.UseVectorCode(code);
    Steps(pieces, 70);
    for (int32_t step = 0; step < 30; ++step) pieces.Advance(1);
    Steps(pieces, 100);
    EXPECT_TRUE(SameBits(pieces.State(), whole.State()));
  }
  ModelParamsRecord reseeded = params;
  reseeded.seed = 4;
  Chain other = BathChain(reseeded);
  Steps(other, 200);
  EXPECT_FALSE(SameBits(other.State(), whole.State()));
}

TEST(BathNoise, KicksAreTheSizeFluctuationAndDissipationGive) {
  // sqrt(2 wPrime T h / kappaW2): a bath twice as hot kicks sqrt(2) harder,
  // with the same normal values.
  ModelParamsRecord params = Bath(6, 0.01, 1.0);
  std::vector<double> a(6, 0.0), b(6, 0.0);
  AddBathKicks(params, 5, a.data());
  params.temperature = 2.0;
  AddBathKicks(params, 5, b.data());
  for (int32_t n = 0; n < 6; ++n) {
    EXPECT_NE(a[n], 0.0);
    EXPECT_DOUBLE_EQ(b[n], std::sqrt(2.0) * a[n]) << "site " << n;
  }
}

TEST(BathNoise, SitesFourMToFourMPlusThreeTakeTheNormalValuesOfBlockM) {
  // The vector loop against one block at a time, in every code, for chains
  // that end within a block and beyond a whole round of blocks.
  for (const int32_t N : {2, 7, 64, 131}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const ModelParamsRecord params = Bath(N, 0.01, 0.7, 12);
    const int64_t step = (int64_t{5} << 32) + 17;
    for (VectorCode code : AllVectorCodes) {
      if (!HasVectorCode(code)) continue;
      SCOPED_TRACE(VectorCodeName(code));
      std::vector<double> kicks(N + 1, 0.5);
      AddBathKicks(params, step, kicks.data(), code);
      for (int32_t n = 0; n < N; ++n) {
        const std::array<float, 4> quad = NormalQuad(RandomBlock(
            12, RandomStream::Bath, static_cast<uint32_t>(n / 4), static_cast<uint64_t>(step)));
        EXPECT_EQ(kicks[n], 0.5 + BathKickScale(params) * quad[n % 4]) << "site " << n;
      }
      EXPECT_EQ(kicks[N], 0.5) << "beyond the chain";
    }
  }
}
