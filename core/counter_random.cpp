#include "core/counter_random.h"

#include <Random123/philox.h>

#include <cmath>
#include <cstring>

namespace {

/// 1 / (2k + 1), the coefficients of atanh's series.
constexpr std::array<double, 12> OddReciprocals = [] {
  std::array<double, 12> values{};
  for (int k = 0; k < 12; ++k) values[k] = 1.0 / (2 * k + 1);
  return values;
}();

/// ln x for a normal double x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
/// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, whose series
/// reaches the last bit after s^23.
double Logarithm(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int64_t exponent = static_cast<int64_t>(bits >> 52) - 1023;
  bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
  double m;
  std::memcpy(&m, &bits, sizeof m);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++exponent;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = OddReciprocals[11];
  for (int k = 10; k >= 0; --k) series = series * s2 + OddReciprocals[k];
  return static_cast<double>(exponent) * 0.69314718055994531 + 2.0 * s * series;
}

/// 1 / ((2k - 1) 2k) and 1 / (2k (2k + 1)) for k = 1 .., the ratios of
/// consecutive terms of the cosine's and the sine's series.
constexpr int SeriesTerms = 9;
constexpr std::array<double, SeriesTerms + 1> CosineRatios = [] {
  std::array<double, SeriesTerms + 1> values{};
  for (int k = 1; k <= SeriesTerms; ++k) values[k] = 1.0 / ((2.0 * k - 1.0) * (2.0 * k));
  return values;
}();
constexpr std::array<double, SeriesTerms + 1> SineRatios = [] {
  std::array<double, SeriesTerms + 1> values{};
  for (int k = 1; k <= SeriesTerms; ++k) values[k] = 1.0 / ((2.0 * k) * (2.0 * k + 1.0));
  return values;
}();

/// cos and sin of 2 pi u for u in [0, 1): the nearest quarter turn is split
/// off exactly (4u is exact), the rest, within pi/4, goes through Taylor
/// series to phi^18 and phi^19.
std::array<double, 2> CosSinOfTurn(double u) {
  const double quarters = 4.0 * u;
  const int nearest = static_cast<int>(quarters + 0.5);
  const double phi = (quarters - nearest) * 1.5707963267948966;
  const double phi2 = phi * phi;
  double c = 1.0, s = 1.0;
  for (int k = SeriesTerms; k >= 1; --k) {
    c = 1.0 - c * phi2 * CosineRatios[k];
    s = 1.0 - s * phi2 * SineRatios[k];
  }
  s *= phi;
  switch (nearest & 3) {
    case 0:
      return {c, s};
    case 1:
      return {-s, c};
    case 2:
      return {-c, -s};
    default:
      return {s, -c};
  }
}

}  // namespace

std::array<uint32_t, 4> RandomBlock(uint64_t seed, RandomStream stream, uint32_t index,
                                    uint64_t step) {
  using Generator = r123::Philox4x32;
  const Generator::ctr_type counter = {{index, static_cast<uint32_t>(step),
                                        static_cast<uint32_t>(step >> 32),
                                        static_cast<uint32_t>(stream)}};
  const Generator::key_type key = {
      {static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)}};
  const Generator::ctr_type words = Generator()(counter, key);
  return {words[0], words[1], words[2], words[3]};
}

std::array<double, 2> NormalPair(const std::array<uint32_t, 4>& block) {
  // 1 - u lies in (0, 1]: its logarithm is finite.
  const double radius = std::sqrt(-2.0 * Logarithm(1.0 - UnitInterval(block[0], block[1])));
  const std::array<double, 2> turn = CosSinOfTurn(UnitInterval(block[2], block[3]));
  return {radius * turn[0], radius * turn[1]};
}
