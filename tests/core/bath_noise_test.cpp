// The temperature bath: equipartition with the first-order scheme's bias and
// without it in the second-order scheme, the kicks' and half steps' size,
// and bits that depend on (seed, site, step) alone in both schemes.
#include "core/bath_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/counter_random.h"
#include "core/float_env.h"
#include "profiles/parameter_table.h"
#include "tests/support/small_model.h"

namespace {

constexpr int32_t BothSchemes[] = {FirstOrderBath, SecondOrderBath};

ModelParamsRecord Bath(int32_t N, double h, double T, int32_t seed = 1,
                       int32_t scheme = FirstOrderBath) {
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
  params.bathScheme = scheme;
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
/// unit of time apart after a burn-in, with the standard error of the mean
/// from the spread of 20 batches of instants.
Temperature MeasuredTemperature(const ModelParamsRecord& params, int32_t samples,
                                int32_t burnIn = 20) {
  Chain chain = BathChain(params);
  const int64_t perUnit = std::llround(1.0 / params.h);
  Steps(chain, burnIn * perUnit);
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

TEST(BathNoise, TheSecondOrderSchemeHoldsTheBathsTemperatureWithoutTheBias) {
  // The half steps keep the velocities' Boltzmann distribution and the
  // frictionless step between them keeps the canonical one to its own
  // error: at h = 0.05 and 0.025, where the first-order scheme is 5 % and
  // 2.5 % hot, kappaW2 <V^2> is T within 0.3 %. Many sites and a short
  // run give the statistics.
  const int32_t N = 20000;
  const int32_t samples = 200;
  const double T = 0.5;
  for (const double h : {0.05, 0.025}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    const Temperature measured = MeasuredTemperature(Bath(N, h, T, 1, SecondOrderBath), samples, 5);
    EXPECT_LT(measured.standardError, 0.001 * T) << "0.3 % is three standard errors";
    EXPECT_NEAR(measured.mean, T, 0.003 * T);
  }
}

TEST(BathNoise, AtTemperatureZeroTheBitsAreThoseOfTheChainWithoutABath) {
  // In either scheme: the friction stays in the step, as without a bath.
  for (const int32_t scheme : BothSchemes) {
    SCOPED_TRACE(BathSchemeName(scheme));
    ModelParamsRecord cold = Bath(37, 0.01, 0.0, 1, scheme);
    ModelParamsRecord plain = cold;
    plain.seed = 0;
    plain.bathScheme = FirstOrderBath;
    Chain a = BathChain(cold);
    Chain b = BathChain(plain);
    Steps(a, 300);
    Steps(b, 300);
    EXPECT_TRUE(SameBits(a.State(), b.State()));
  }
}

TEST(BathNoise, TheBitsDependOnTheSeedSiteAndStepAloneNotOnTheCodeOrOnStopping) {
  // In both schemes; and the schemes are two runs, not one.
  std::vector<std::vector<double>> ends;
  for (const int32_t scheme : BothSchemes) {
    SCOPED_TRACE(BathSchemeName(scheme));
    const ModelParamsRecord params = Bath(45, 0.01, 0.7, 3, scheme);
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
    ends.emplace_back(whole.State().begin(), whole.State().end());
  }
  EXPECT_FALSE(SameBits(ends[0], ends[1]));
}

TEST(BathNoise, AFailedStepOfTheSecondOrderSchemePutsTheVelocitiesBack) {
  // Its opening half step changes the current velocities before the step
  // that overflows; the chain shows them as they were before it. Stiff
  // oscillators far beyond the step's stability grow by many orders of
  // magnitude a step.
  ModelParamsRecord params = Bath(6, 10.0, 0.5, 2, SecondOrderBath);
  params.wSquared = 1e6;
  params.kappaW2 = params.kappa * params.wSquared;
  Chain chain = BathChain(params);
  Snapshot before;
  int64_t steps = 0;
  try {
    for (; steps < 100; ++steps) {
      before = chain.Save();
      chain.Advance(1);
    }
    FAIL() << "no fault in 100 steps";
  } catch (const FloatingPointFault&) {
  }
  ASSERT_GT(steps, 0) << "the fault should come after some whole steps";
  EXPECT_TRUE(SameBits(chain.State(), before.state));
  EXPECT_EQ(chain.Steps(), steps);
  // And the bath takes up again from there to the same bits.
  Chain again = BathChain(params);
  again.Restore(before);
  EXPECT_THROW(again.Advance(1), FloatingPointFault);
  EXPECT_TRUE(SameBits(again.State(), chain.State()));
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
  // that end within a block and beyond a whole round of blocks: the
  // first-order kick and the second-order scheme's two half steps, each
  // from its own stream.
  struct Draw {
    const char* name;
    RandomStream stream;
    std::function<void(const ModelParamsRecord&, int64_t, double*, VectorCode)> apply;
  };
  const Draw draws[] = {
      {"kick", RandomStream::Bath, AddBathKicks},
      {"opening half", RandomStream::BathOpening,
       [](const ModelParamsRecord& p, int64_t step, double* v, VectorCode code) {
         BathHalfStepVelocities(p, step, BathHalf::Opening, v, code);
       }},
      {"closing half", RandomStream::BathClosing,
       [](const ModelParamsRecord& p, int64_t step, double* v, VectorCode code) {
         BathHalfStepVelocities(p, step, BathHalf::Closing, v, code);
       }},
  };
  for (const Draw& draw : draws) {
    SCOPED_TRACE(draw.name);
    for (const int32_t N : {2, 7, 64, 131}) {
      SCOPED_TRACE("N = " + std::to_string(N));
      const ModelParamsRecord params = Bath(N, 0.01, 0.7, 12);
      const int64_t step = (int64_t{5} << 32) + 17;
      const BathHalfStep half = BathHalfStepOf(params);
      const bool kick = draw.stream == RandomStream::Bath;
      for (VectorCode code : AllVectorCodes) {
        if (!HasVectorCode(code)) continue;
        SCOPED_TRACE(VectorCodeName(code));
        std::vector<double> velocity(N + 1, 0.5);
        draw.apply(params, step, velocity.data(), code);
        for (int32_t n = 0; n < N; ++n) {
          const double normal = NormalQuad(RandomBlock(
              12, draw.stream, static_cast<uint32_t>(n / 4), static_cast<uint64_t>(step)))[n % 4];
          EXPECT_EQ(velocity[n], kick ? 0.5 + BathKickScale(params) * normal
                                      : half.decay * 0.5 + half.spread * normal)
              << "site " << n;
        }
        EXPECT_EQ(velocity[N], 0.5) << "beyond the chain";
      }
    }
  }
}

TEST(BathNoise, AHalfStepIsTheExactOrnsteinUhlenbeckStep) {
  // decay exp(-wPrime h / 2) and spread^2 (1 - exp(-wPrime h)) T / kappaW2,
  // from the scheme's own exponential, to within a few units of the last
  // place of the library's, from a feeble friction to one that stops the
  // oscillator within the step.
  for (const double wPrimeH : {1e-9, 0.001, 0.05, 0.13, 0.34, 0.35, 0.69, 1.0, 7.5, 60.0, 3000.0}) {
    SCOPED_TRACE("wPrime h = " + std::to_string(wPrimeH));
    ModelParamsRecord params = Bath(4, 0.05, 0.7);
    params.wPrime = wPrimeH / params.h;
    const BathHalfStep half = BathHalfStepOf(params);
    EXPECT_NEAR(half.decay, std::exp(-wPrimeH / 2), 4e-16 * std::exp(-wPrimeH / 2));
    const double variance = -std::expm1(-wPrimeH) * 0.7 / params.kappaW2;
    EXPECT_NEAR(half.spread, std::sqrt(variance), 4e-16 * std::sqrt(variance));
    EXPECT_NEAR(BathExpMinusOne(-wPrimeH), std::expm1(-wPrimeH), 4e-16 * -std::expm1(-wPrimeH));
  }
  EXPECT_EQ(BathExpMinusOne(-1e300), -1.0);
  EXPECT_EQ(BathExpMinusOne(0.0), 0.0);
}
