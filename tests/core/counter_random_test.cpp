// The counter-based generator: the Philox4x32-10 of the Random123 library,
// and normal values that are the Box-Muller transform of its blocks.
#include "core/counter_random.h"

#include <Random123/philox.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

TEST(CounterRandom, NormalPairsHaveTheMomentsOfTheStandardNormal) {
  // 2 * 10^6 values: mean 0, variance 1, fourth moment 3, and 5 % beyond
  // 1.96, each within four standard errors.
  constexpr int32_t Pairs = 1000000;
  double sum = 0, squares = 0, fourth = 0, tail = 0;
  for (int32_t i = 0; i < Pairs; ++i) {
    for (const double x : NormalPair(RandomBlock(42, RandomStream::Bath, i, 7))) {
      sum += x;
      squares += x * x;
      fourth += x * x * x * x;
      tail += std::abs(x) > 1.959963984540054;
    }
  }
  const double count = 2.0 * Pairs;
  EXPECT_NEAR(sum / count, 0.0, 4 / std::sqrt(count));
  EXPECT_NEAR(squares / count, 1.0, 4 * std::sqrt(2 / count));
  EXPECT_NEAR(fourth / count, 3.0, 4 * std::sqrt(96 / count));
  EXPECT_NEAR(tail / count, 0.05, 4 * std::sqrt(0.05 * 0.95 / count));
}

TEST(CounterRandom, NormalPairsAreTheBoxMullerTransformOfTheirBlock) {
  // Our logarithm, sine and cosine against the mathematical library's, over
  // every quarter turn and radii from the centre to the far tail.
  for (uint32_t i = 0; i < 100000; ++i) {
    const std::array<uint32_t, 4> block = RandomBlock(9, RandomStream::Bath, i);
    // 52 bits of each pair of words: x in (0, 1], u in [0, 1).
    const auto fraction = [](uint32_t high, uint32_t low) {
      return static_cast<double>((uint64_t{high} << 32 | low) >> 12) * 0x1p-52;
    };
    const double radius = std::sqrt(-2 * std::log(1 - fraction(block[0], block[1])));
    const double angle = 2 * std::numbers::pi * fraction(block[2], block[3]);
    const std::array<double, 2> pair = NormalPair(block);
    ASSERT_NEAR(pair[0], radius * std::cos(angle), 1e-14 * (1 + radius)) << "block " << i;
    ASSERT_NEAR(pair[1], radius * std::sin(angle), 1e-14 * (1 + radius)) << "block " << i;
  }
}
