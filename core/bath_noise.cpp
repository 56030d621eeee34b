#include "core/bath_noise.h"

#include <cmath>

#include "core/counter_random.h"

namespace {

struct Kicks {
  uint64_t seed;
  uint64_t step;
  double scale;
  double* velocity;
  int32_t pairs;  // whole pairs of sites
};

/// The kicks of the whole pairs, one block a pair: a loop the compiler
/// turns into vector code of the width its function is compiled for.
__attribute__((always_inline)) inline void KickPairs(const Kicks& k) {
  const uint32_t k0 = static_cast<uint32_t>(k.seed), k1 = static_cast<uint32_t>(k.seed >> 32);
  const uint32_t stepLow = static_cast<uint32_t>(k.step);
  const uint32_t stepHigh = static_cast<uint32_t>(k.step >> 32);
  double* velocity = k.velocity;
  const double scale = k.scale;
  for (int32_t pair = 0; pair < k.pairs; ++pair) {
    uint32_t c0 = static_cast<uint32_t>(pair), c1 = stepLow, c2 = stepHigh,
             c3 = static_cast<uint32_t>(RandomStream::Bath);
    PhiloxRounds(c0, c1, c2, c3, k0, k1);
    double first, second;
    NormalsOfWords(c0, c1, c2, c3, first, second);
    velocity[2 * pair] += scale * first;
    velocity[2 * pair + 1] += scale * second;
  }
}

__attribute__((target("avx512f"))) void KickPairsAvx512(const Kicks& k) { KickPairs(k); }
__attribute__((target("avx2"))) void KickPairsAvx2(const Kicks& k) { KickPairs(k); }
void KickPairsSse2(const Kicks& k) { KickPairs(k); }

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
  k.pairs = params.N / 2;
  switch (code) {
    case VectorCode::Avx512:
      KickPairsAvx512(k);
      break;
    case VectorCode::Avx2:
      KickPairsAvx2(k);
      break;
    case VectorCode::Sse2:
      KickPairsSse2(k);
      break;
  }
  // An odd chain's last site takes the first value of its own block.
  if (params.N % 2 != 0) {
    const std::array<double, 2> last =
        NormalPair(RandomBlock(k.seed, RandomStream::Bath, static_cast<uint32_t>(k.pairs), k.step));
    velocity[params.N - 1] += k.scale * last[0];
  }
}
