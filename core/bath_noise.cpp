#include "core/bath_noise.h"

#include <algorithm>
#include <cmath>

#include "core/counter_random.h"
#include "core/philox_lanes.h"

namespace {

struct Kicks {
  uint64_t seed;
  uint64_t step;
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
  key.c3 = static_cast<uint32_t>(RandomStream::Bath);
  key.k0 = static_cast<uint32_t>(k.seed);
  key.k1 = static_cast<uint32_t>(k.seed >> 32);
  alignas(64) PhiloxLaneWords words;
  PhiloxLanes(key, words);
  for (int32_t j = 0; j < RoundBlocks; ++j) {
    NormalsOfWords(words[0][j], words[1][j], normals[4 * j], normals[4 * j + 1]);
    NormalsOfWords(words[2][j], words[3][j], normals[4 * j + 2], normals[4 * j + 3]);
  }
}

/// Every site's kick, a round of blocks at a time.
template <void (*PhiloxLanes)(const PhiloxLanesKey&, PhiloxLaneWords&)>
__attribute__((always_inline)) inline void KickRounds(const Kicks& k) {
  for (int32_t site = 0; site < k.sites; site += 4 * RoundBlocks) {
    float normals[4 * RoundBlocks];
    RoundOfNormals<PhiloxLanes>(k, static_cast<uint32_t>(site / 4), normals);
    const int32_t count = std::min(4 * RoundBlocks, k.sites - site);
    double* velocity = k.velocity + site;
    for (int32_t i = 0; i < count; ++i) velocity[i] += k.scale * double{normals[i]};
  }
}

__attribute__((target("avx512f"))) void KickRoundsAvx512(const Kicks& k) {
  KickRounds<PhiloxLanesAvx512>(k);
}
__attribute__((target("avx2"))) void KickRoundsAvx2(const Kicks& k) {
  KickRounds<PhiloxLanesAvx2>(k);
}
void KickRoundsSse2(const Kicks& k) { KickRounds<PhiloxLanesSse2>(k); }

}  // namespace

double BathKickScale(const ModelParamsRecord& params) {
  return std::sqrt(2.0 * params.wPrime * params.temperature * params.h / params.kappaW2);
}

void AddBathKicks(const ModelParamsRecord& params, int64_t step, double* velocity,
                  VectorCode code) {
  Kicks k;
  k.seed = static_cast<uint64_t>(params.seed);
  k.step = static_cast<uint64_t>(step);
  k.scale = BathKickScale(params);
  k.velocity = velocity;
  k.sites = params.N;
  switch (code) {
    case VectorCode::Avx512:
      KickRoundsAvx512(k);
      break;
    case VectorCode::Avx2:
      KickRoundsAvx2(k);
      break;
    case VectorCode::Sse2:
      KickRoundsSse2(k);
      break;
  }
}
