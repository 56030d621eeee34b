// The counter-based generator: the Philox4x32-10 of the Random123 library,
// and normal values that are the Box-Muller transform of its words.
#include "core/counter_random.h"

#include <Random123/philox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

TEST(CounterRandom, BlocksAreThoseOfTheLibrarysPhilox4x32) {
  for (const uint64_t seed : {uint64_t{0}, uint64_t{7}, (uint64_t{42} << 32) | 123456789u}) {
    for (const uint64_t step : {uint64_t{0}, uint64_t{999}, (uint64_t{3} << 32) | 5u}) {
      for (uint32_t index : {0u, 1u, 65535u, 4294967295u}) {
        const r123::Philox4x32::ctr_type counter = {
            {index, static_cast<uint32_t>(step), static_cast<uint32_t>(step >> 32), 2}};
        const r123::Philox4x32::key_type key = {
            {static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)}};
        const r123::Philox4x32::ctr_type expected = r123::Philox4x32()(counter, key);
        const std::array<uint32_t, 4> block = RandomBlock(seed, RandomStream::Bath, index, step);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(block[w], expected[w]) << "word " << w;
      }
    }
  }
}

TEST(CounterRandom, NormalValuesFollowTheStandardNormalDistribution) {
  // 10^6 blocks, 4 * 10^6 values: mean 0, variance 1, fourth moment 3, the
  // share beyond 1.96, 3 and 4, and no correlation between the four places
  // of a block, each within four standard errors; the greatest distance of
  // the sample's distribution function from the normal one (Kolmogorov-
  // Smirnov) below its 0.1 % critical value.
  constexpr int32_t Blocks = 1000000;
  std::vector<double> values;
  values.reserve(4 * Blocks);
  double sum = 0, squares = 0, fourth = 0;
  double products[4][4] = {};
  for (int32_t i = 0; i < Blocks; ++i) {
    const std::array<float, 4> quad = NormalQuad(RandomBlock(42, RandomStream::Bath, i, 7));
    for (int32_t a = 0; a < 4; ++a) {
      const double x = quad[a];
      values.push_back(x);
      sum += x;
      squares += x * x;
      fourth += x * x * x * x;
      for (int32_t b = a + 1; b < 4; ++b) products[a][b] += x * quad[b];
    }
  }
  const double count = static_cast<double>(values.size());
  EXPECT_NEAR(sum / count, 0.0, 4 / std::sqrt(count));
  EXPECT_NEAR(squares / count, 1.0, 4 * std::sqrt(2 / count));
  EXPECT_NEAR(fourth / count, 3.0, 4 * std::sqrt(96 / count));
  for (int32_t a = 0; a < 4; ++a) {
    for (int32_t b = a + 1; b < 4; ++b) {
      EXPECT_NEAR(products[a][b] / Blocks, 0.0, 4 / std::sqrt(Blocks)) << a << " and " << b;
    }
  }
  std::sort(values.begin(), values.end());
  const auto normalCdf = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
  for (const double cut : {1.959963984540054, 3.0, 4.0}) {
    const auto below = std::lower_bound(values.begin(), values.end(), -cut) - values.begin();
    const auto above = values.end() - std::upper_bound(values.begin(), values.end(), cut);
    const double share = static_cast<double>(below + above) / count;
    const double expected = 2 * normalCdf(-cut);
    EXPECT_NEAR(share, expected, 4 * std::sqrt(expected * (1 - expected) / count)) << cut;
  }
  double distance = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double F = normalCdf(values[i]);
    distance = std::max(
        {distance, F - static_cast<double>(i) / count, static_cast<double>(i + 1) / count - F});
  }
  EXPECT_LT(distance, 1.949 / std::sqrt(count));
}

TEST(CounterRandom, NormalValuesAreTheBoxMullerTransformOfTheirWords) {
  // Our logarithm, sine and cosine against the mathematical library's in
  // double precision, within the rounding of single precision, over every
  // quarter turn and radii from the centre to the far tail (the smallest
  // and largest radius words included).
  std::vector<std::array<uint32_t, 4>> blocks;
  for (uint32_t i = 0; i < 100000; ++i) blocks.push_back(RandomBlock(9, RandomStream::Bath, i));
  blocks.push_back({0u, 0x20000000u, 0xffffffffu, 0xdfffffffu});
  blocks.push_back({1u, 0x60000000u, 0xfffffffeu, 0x1fffffffu});
  for (const std::array<uint32_t, 4>& block : blocks) {
    const std::array<float, 4> quad = NormalQuad(block);
    for (int32_t half = 0; half < 2; ++half) {
      const uint32_t radiusWord = block[2 * half], angleWord = block[2 * half + 1];
      const double x = ((radiusWord >> 1) + 1.0) * 0x1p-31;
      const double radius = std::sqrt(-2 * std::log(x));
      const double angle = 2 * std::numbers::pi * angleWord * 0x1p-32;
      ASSERT_NEAR(quad[2 * half], radius * std::cos(angle), 1e-6 * (1 + radius))
          << "words " << radiusWord << ", " << angleWord;
      ASSERT_NEAR(quad[2 * half + 1], radius * std::sin(angle), 1e-6 * (1 + radius))
          << "words " << radiusWord << ", " << angleWord;
    }
  }
}
