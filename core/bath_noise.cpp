#include "core/bath_noise.h"

#include <algorithm>
#include <cmath>

#include "core/counter_random.h"
#include "core/philox_lanes.h"

namespace {

struct Kicks {
  uint64_t seed;
  uint64_t step;
  RandomStream stream;
  double decay;  // what the velocity is multiplied by first, in a half step
  double scale;
  double* velocity;
  int32_t sites;
};

/// Blocks whose values one round of the loop below makes: as many as the
/// widest vector holds 32-bit lanes, so that the loop is vector code without
/// a remainder in every width; a chain's last round makes more values than
/// it has sites, and drops them.
constexpr int32_t RoundBlocks = PhiloxLaneBlocks;

/// The values of blocks `first` to `first` + RoundBlocks - 1, in the order
/// of the sites they kick.
template <void (*PhiloxLanes)(const PhiloxLanesKey&, PhiloxLaneWords&)>
__attribute__((always_inline)) inline void RoundOfNormals(const Kicks& k, uint32_t first,
                                                          float* normals) {
  PhiloxLanesKey key;
  key.first = first;
  key.c1 = static_cast<uint32_t>(k.step);
  key.c2 = static_cast<uint32_t>(k.step >> 32);
  key.c3 = static_cast<uint32_t>(k.stream);
  key.k0 = static_cast<uint32_t>(k.seed);
  key.k1 = static_cast<uint32_t>(k.seed >> 32);
  alignas(64) PhiloxLaneWords words;
  PhiloxLanes(key, words);
  for (int32_t j = 0; j < RoundBlocks; ++j) {
    NormalsOfWords(words[0][j], words[1][j], normals[4 * j], normals[4 * j + 1]);
    NormalsOfWords(words[2][j], words[3][j], normals[4 * j + 2], normals[4 * j + 3]);
  }
}

/// Every site's kick, a round of blocks at a time; a half step (`decays`)
/// first scales each velocity by the decay.
template <void (*PhiloxLanes)(const PhiloxLanesKey&, PhiloxLaneWords&), bool decays>
__attribute__((always_inline)) inline void KickRounds(const Kicks& k) {
  for (int32_t site = 0; site < k.sites; site += 4 * RoundBlocks) {
    float normals[4 * RoundBlocks];
    RoundOfNormals<PhiloxLanes>(k, static_cast<uint32_t>(site / 4), normals);
    const int32_t count = std::min(4 * RoundBlocks, k.sites - site);
    double* velocity = k.velocity + site;
    for (int32_t i = 0; i < count; ++i) {
      if constexpr (decays) {
        velocity[i] = k.decay * velocity[i] + k.scale * double{normals[i]};
      } else {
        velocity[i] += k.scale * double{normals[i]};
      }
    }
  }
}

template <bool decays>
__attribute__((target("avx512f"))) void KickRoundsAvx512(const Kicks& k) {
  KickRounds<PhiloxLanesAvx512, decays>(k);
}
template <bool decays>
__attribute__((target("avx2"))) void KickRoundsAvx2(const Kicks& k) {
  KickRounds<PhiloxLanesAvx2, decays>(k);
}
template <bool decays>
void KickRoundsSse2(const Kicks& k) {
  KickRounds<PhiloxLanesSse2, decays>(k);
}

template <bool decays>
void KickRoundsIn(const Kicks& k, VectorCode code) {
  switch (code) {
    case VectorCode::Avx512:
      KickRoundsAvx512<decays>(k);
      break;
    case VectorCode::Avx2:
      KickRoundsAvx2<decays>(k);
      break;
    case VectorCode::Sse2:
      KickRoundsSse2<decays>(k);
      break;
  }
}

Kicks KicksOf(const ModelParamsRecord& params, int64_t step, double* velocity) {
  Kicks k;
  k.seed = static_cast<uint64_t>(params.seed);
  k.step = static_cast<uint64_t>(step);
  k.stream = RandomStream::Bath;
  k.decay = 1.0;
  k.scale = 0.0;
  k.velocity = velocity;
  k.sites = params.N;
  return k;
}

}  // namespace

double BathKickScale(const ModelParamsRecord& params) {
  return std::sqrt(2.0 * params.wPrime * params.temperature * params.h / params.kappaW2);
}

void AddBathKicks(const ModelParamsRecord& params, int64_t step, double* velocity,
                  VectorCode code) {
  Kicks k = KicksOf(params, step, velocity);
  k.scale = BathKickScale(params);
  KickRoundsIn<false>(k, code);
}

namespace {

/// expm1(x) for |x| <= ln 2 / 2 by its series to x^17 in Horner's form,
/// whose last term lies below a unit in the last place there.
double SeriesExpMinusOne(double x) {
  double p = 1.0;
  for (int32_t n = 17; n >= 2; --n) p = 1.0 + p * x / n;
  return x * p;
}

/// exp(x) for x <= 0: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two
/// parts, the first of few enough bits that k times it is exact), then
/// 2^k (1 + expm1(r)).
double BathExp(double x) {
  constexpr double Ln2High = 6.93147180369123816490e-01;
  constexpr double Ln2Low = 1.90821492927058770002e-10;
  constexpr double InverseLn2 = 1.44269504088896338700e+00;
  if (x < -746.0) return 0.0;
  const double k = std::floor(x * InverseLn2 + 0.5);
  const double r = (x - k * Ln2High) - k * Ln2Low;
  return std::ldexp(1.0 + SeriesExpMinusOne(r), static_cast<int>(k));
}

}  // namespace

double BathExpMinusOne(double x) {
  // Near 0 the series; beyond, exp(x) is at most 0.71 and exp(x) - 1 loses
  // no more than a bit or two to the subtraction.
  if (x >= -0.34) return SeriesExpMinusOne(x);
  return BathExp(x) - 1.0;
}

BathHalfStep BathHalfStepOf(const ModelParamsRecord& params) {
  // 1 - a^2 = -expm1(-wPrime h), formed without the cancellation of 1 - a^2.
  const double whole = BathExpMinusOne(-params.wPrime * params.h);
  return {BathExp(-0.5 * params.wPrime * params.h),
          std::sqrt(-whole * params.temperature / params.kappaW2)};
}

void BathHalfStepVelocities(const ModelParamsRecord& params, int64_t step, BathHalf half,
                            double* velocity, VectorCode code) {
  const BathHalfStep factors = BathHalfStepOf(params);
  Kicks k = KicksOf(params, step, velocity);
  k.stream = half == BathHalf::Opening ? RandomStream::BathOpening : RandomStream::BathClosing;
  k.decay = factors.decay;
  k.scale = factors.spread;
  KickRoundsIn<true>(k, code);
}
