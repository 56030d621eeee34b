#include "core/bath_noise.h"

#include <array>
#include <cmath>

#include "core/counter_random.h"

double BathKickScale(const ModelParamsRecord& params) {
  return std::sqrt(2.0 * params.wPrime * params.temperature * params.h / params.kappaW2);
}

void AddBathKicks(const ModelParamsRecord& params, int64_t step, double* velocity) {
  const double scale = BathKickScale(params);
  const uint64_t seed = static_cast<uint64_t>(params.seed);
  const int32_t N = params.N;
  for (int32_t pair = 0; 2 * pair < N; ++pair) {
    const std::array<double, 2> xi = NormalPair(RandomBlock(
        seed, RandomStream::Bath, static_cast<uint32_t>(pair), static_cast<uint64_t>(step)));
    velocity[2 * pair] += scale * xi[0];
    if (2 * pair + 1 < N) velocity[2 * pair + 1] += scale * xi[1];
  }
}
