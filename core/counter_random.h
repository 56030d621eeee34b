#pragma once

#include <array>
#include <cstdint>
#include <cstring>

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
enum class RandomStream : uint32_t { SiteEnergies = 1, Bath = 2 };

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

CHAINSIM_RANDOM_INLINE double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

CHAINSIM_RANDOM_INLINE uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// v as a double, for 0 <= v < 2^52: the bits of 2^52 + v, less 2^52.
CHAINSIM_RANDOM_INLINE double Whole(uint64_t v) {
  return FromBits(0x4330000000000000ULL | v) - 0x1p52;
}

/// ln x for a normal double 0 < x <= 1: x = m 2^e with m in [sqrt(1/2),
/// sqrt(2)), ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, whose
/// series reaches the last bit after s^23.
CHAINSIM_RANDOM_INLINE double Logarithm(double x) {
  const uint64_t bits = BitsOf(x);
  const uint64_t mantissa = bits & 0x000fffffffffffffULL;
  // 1 where the fraction 1.mantissa lies above sqrt(2), whose mantissa is
  // 0x6a09e667f3bcd: then m is half of it, one exponent up.
  const uint64_t above = (mantissa + (0x0010000000000000ULL - 0x6a09e667f3bcdULL - 1)) >> 52;
  const double m = FromBits(mantissa | ((1023 - above) << 52));
  const double e = Whole((bits >> 52) + above) - 1023.0;
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 1.0 / 23;
  series = series * s2 + 1.0 / 21;
  series = series * s2 + 1.0 / 19;
  series = series * s2 + 1.0 / 17;
  series = series * s2 + 1.0 / 15;
  series = series * s2 + 1.0 / 13;
  series = series * s2 + 1.0 / 11;
  series = series * s2 + 1.0 / 9;
  series = series * s2 + 1.0 / 7;
  series = series * s2 + 1.0 / 5;
  series = series * s2 + 1.0 / 3;
  series = series * s2 + 1.0;
  return e * 0.69314718055994531 + 2.0 * s * series;
}

}  // namespace random_detail

/// Two independent standard normal values from a block's words, by the
/// Box-Muller transform: a radius sqrt(-2 ln x) from words 0 and 1 (x in
/// (0, 1], 52 bits), an angle 2 pi u from words 2 and 3 (u in [0, 1), 52
/// bits), split exactly into the nearest quarter turn and the rest within
/// pi/4, whose sine and cosine are Taylor series to phi^19 and phi^18.
CHAINSIM_RANDOM_INLINE void NormalsOfWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                                           double& first, double& second) {
  using namespace random_detail;
  const uint64_t a = (uint64_t{w0} << 32 | w1) >> 12;
  const double x = 2.0 - FromBits(0x3ff0000000000000ULL | a);
  const double radius = __builtin_sqrt(-2.0 * Logarithm(x));

  const uint64_t b = ((uint64_t{w2} << 32 | w3) >> 12) + (uint64_t{1} << 49);
  const uint64_t nearest = b >> 50;
  const double rest = Whole(b - (nearest << 50)) - 0x1p49;
  const double phi = rest * (1.5707963267948966 * 0x1p-50);
  const double p2 = phi * phi;
  double c = 1.0 - p2 * (1.0 / (17.0 * 18.0));
  c = 1.0 - c * p2 * (1.0 / (15.0 * 16.0));
  c = 1.0 - c * p2 * (1.0 / (13.0 * 14.0));
  c = 1.0 - c * p2 * (1.0 / (11.0 * 12.0));
  c = 1.0 - c * p2 * (1.0 / (9.0 * 10.0));
  c = 1.0 - c * p2 * (1.0 / (7.0 * 8.0));
  c = 1.0 - c * p2 * (1.0 / (5.0 * 6.0));
  c = 1.0 - c * p2 * (1.0 / (3.0 * 4.0));
  c = 1.0 - c * p2 * (1.0 / (1.0 * 2.0));
  double s = 1.0 - p2 * (1.0 / (18.0 * 19.0));
  s = 1.0 - s * p2 * (1.0 / (16.0 * 17.0));
  s = 1.0 - s * p2 * (1.0 / (14.0 * 15.0));
  s = 1.0 - s * p2 * (1.0 / (12.0 * 13.0));
  s = 1.0 - s * p2 * (1.0 / (10.0 * 11.0));
  s = 1.0 - s * p2 * (1.0 / (8.0 * 9.0));
  s = 1.0 - s * p2 * (1.0 / (6.0 * 7.0));
  s = 1.0 - s * p2 * (1.0 / (4.0 * 5.0));
  s = 1.0 - s * p2 * (1.0 / (2.0 * 3.0));
  s *= phi;
  // cos and sin of (quarter + phi): a quarter turn swaps them, a half turn
  // negates both; chosen by bits, so that vector code needs no branch.
  const uint64_t quarter = nearest & 3;
  const uint64_t swap = 0 - (quarter & 1);
  const uint64_t across = (BitsOf(s) & swap) | (BitsOf(c) & ~swap);
  const uint64_t up = (BitsOf(c) & swap) | (BitsOf(s) & ~swap);
  const uint64_t negateFirst = ((quarter + 1) >> 1) & 1;
  const uint64_t negateSecond = quarter >> 1;
  first = radius * FromBits(across ^ (negateFirst << 63));
  second = radius * FromBits(up ^ (negateSecond << 63));
}

/// NormalsOfWords of a block, as a pair.
inline std::array<double, 2> NormalPair(const std::array<uint32_t, 4>& block) {
  std::array<double, 2> pair;
  NormalsOfWords(block[0], block[1], block[2], block[3], pair[0], pair[1]);
  return pair;
}
