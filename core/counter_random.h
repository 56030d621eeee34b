#pragma once

#include <array>
#include <bit>
#include <cstdint>

// Random numbers as a pure function of a key and a counter (the Philox4x32-10
// generator): the value for (seed, stream, index, step) is the same on every
// machine, in every thread and in any order it is asked for, so a run's bits
// do not depend on how it was split, stopped or continued.
//
// The functions below are inline and free of branches and library calls, so
// that a loop over many counters compiles to vector code; every lane makes
// the same additions, multiplications, divisions and square roots as the
// scalar code, so the values do not depend on the instruction set.

/// What the numbers are for: each use draws from its own counters.
/// Bath is the first-order scheme's kick; the second-order scheme's two half
/// steps draw BathOpening and BathClosing.
enum class RandomStream : uint32_t { SiteEnergies = 1, Bath = 2, BathOpening = 3, BathClosing = 4 };

#define CHAINSIM_RANDOM_INLINE __attribute__((always_inline)) inline

/// The ten rounds of Philox4x32 on the counter words c, with key (k0, k1).
CHAINSIM_RANDOM_INLINE void PhiloxRounds(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3,
                                         uint32_t k0, uint32_t k1) {
#pragma GCC unroll 10
  for (int round = 0; round < 10; ++round) {
    const uint64_t p0 = uint64_t{0xD2511F53} * c0;
    const uint64_t p1 = uint64_t{0xCD9E8D57} * c2;
    const uint32_t n0 = static_cast<uint32_t>(p1 >> 32) ^ c1 ^ k0;
    const uint32_t n2 = static_cast<uint32_t>(p0 >> 32) ^ c3 ^ k1;
    c1 = static_cast<uint32_t>(p1);
    c3 = static_cast<uint32_t>(p0);
    c0 = n0;
    c2 = n2;
    k0 += 0x9E3779B9;
    k1 += 0xBB67AE85;
  }
}

/// The four 32-bit words of block `index` of the stream at `step`, for
/// `seed`: counter (index, step low, step high, stream), key the seed.
inline std::array<uint32_t, 4> RandomBlock(uint64_t seed, RandomStream stream, uint32_t index,
                                           uint64_t step = 0) {
  uint32_t c0 = index, c1 = static_cast<uint32_t>(step), c2 = static_cast<uint32_t>(step >> 32),
           c3 = static_cast<uint32_t>(stream);
  PhiloxRounds(c0, c1, c2, c3, static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32));
  return {c0, c1, c2, c3};
}

/// A double in [0, 1) from 53 random bits.
inline double UnitInterval(uint32_t high, uint32_t low) {
  const uint64_t bits = (uint64_t{high} << 32 | low) >> 11;
  return static_cast<double>(bits) * 0x1p-53;
}

namespace random_detail {

/// v as a double, for 0 <= v < 2^52: the bits of 2^52 + v, less 2^52.
CHAINSIM_RANDOM_INLINE double Whole(uint64_t v) {
  return std::bit_cast<double>(0x4330000000000000ULL | v) - 0x1p52;
}

/// ln x of x = t 2^-31 for a whole number t in [1, 2^31], to the last bit of
/// a float even where x is near 1: t = m 2^k with m in [sqrt(1/2), sqrt(2))
/// (k read from t as a float), ln m = 2 atanh(s), s = (m - 1) / (m + 1) =
/// (t - 2^k) / (t + 2^k), whose numerator is formed in whole numbers, so
/// exactly; |s| <= 0.172, and its series reaches the last bit after s^9.
CHAINSIM_RANDOM_INLINE float LogarithmOfWhole(uint32_t t) {
  const float rounded = static_cast<float>(static_cast<int32_t>(t - 1)) + 1.0f;
  const uint32_t bits = std::bit_cast<uint32_t>(rounded);
  // 1 where the fraction 1.mantissa lies above sqrt(2), whose mantissa is
  // 0x3504f3: then m is half of it, one exponent up.
  const uint32_t above = ((bits & 0x007fffffu) + (0x00800000u - 0x3504f3u - 1)) >> 23;
  const uint32_t k = (bits >> 23) - 127 + above;
  const float power = std::bit_cast<float>((127 + k) << 23);
  const float s =
      static_cast<float>(static_cast<int32_t>(t - (uint32_t{1} << k))) / (rounded + power);
  const float s2 = s * s;
  float series = 1.0f / 9;
  series = series * s2 + 1.0f / 7;
  series = series * s2 + 1.0f / 5;
  series = series * s2 + 1.0f / 3;
  series = series * s2 + 1.0f;
  return static_cast<float>(static_cast<int32_t>(k) - 31) * 0.693147181f + 2.0f * s * series;
}

}  // namespace random_detail

/// Two independent standard normal values from two 32-bit words, by the
/// Box-Muller transform in single precision, whose rounding lies far below
/// what the words resolve: a radius sqrt(-2 ln x) from the first, with
/// x = (v + 1) 2^-31 for its upper 31 bits v (so that the radius reaches
/// 6.55); an angle 2 pi u from the second, u = word 2^-32, split exactly
/// into the nearest quarter turn and the rest within pi/4, whose sine and
/// cosine are Taylor series to phi^9 and phi^8.
CHAINSIM_RANDOM_INLINE void NormalsOfWords(uint32_t radiusWord, uint32_t angleWord, float& first,
                                           float& second) {
  using namespace random_detail;
  const float radius = __builtin_sqrtf(-2.0f * LogarithmOfWhole((radiusWord >> 1) + 1));

  const uint32_t b = angleWord + (uint32_t{1} << 29);
  const uint32_t nearest = b >> 30;
  const float rest = static_cast<float>(static_cast<int32_t>(b & 0x3fffffffu) - (1 << 29));
  const float phi = rest * (1.57079633f * 0x1p-30f);
  const float p2 = phi * phi;
  float c = 1.0f - p2 * (1.0f / (7.0f * 8.0f));
  c = 1.0f - c * p2 * (1.0f / (5.0f * 6.0f));
  c = 1.0f - c * p2 * (1.0f / (3.0f * 4.0f));
  c = 1.0f - c * p2 * (1.0f / (1.0f * 2.0f));
  float s = 1.0f - p2 * (1.0f / (8.0f * 9.0f));
  s = 1.0f - s * p2 * (1.0f / (6.0f * 7.0f));
  s = 1.0f - s * p2 * (1.0f / (4.0f * 5.0f));
  s = 1.0f - s * p2 * (1.0f / (2.0f * 3.0f));
  s *= phi;
  // cos and sin of (quarter + phi): a quarter turn swaps them, a half turn
  // negates both; chosen by bits, so that vector code needs no branch.
  const uint32_t swap = 0 - (nearest & 1);
  const uint32_t across =
      (std::bit_cast<uint32_t>(s) & swap) | (std::bit_cast<uint32_t>(c) & ~swap);
  const uint32_t up = (std::bit_cast<uint32_t>(c) & swap) | (std::bit_cast<uint32_t>(s) & ~swap);
  const uint32_t negateFirst = ((nearest + 1) >> 1) & 1;
  const uint32_t negateSecond = nearest >> 1;
  first = radius * std::bit_cast<float>(across ^ (negateFirst << 31));
  second = radius * std::bit_cast<float>(up ^ (negateSecond << 31));
}

/// Four standard normal values from a block: NormalsOfWords of words 0 and
/// 1, then of words 2 and 3.
inline std::array<float, 4> NormalQuad(const std::array<uint32_t, 4>& block) {
  std::array<float, 4> quad;
  NormalsOfWords(block[0], block[1], quad[0], quad[1]);
  NormalsOfWords(block[2], block[3], quad[2], quad[3]);
  return quad;
}
