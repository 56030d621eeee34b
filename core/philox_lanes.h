#pragma once

#include <immintrin.h>

#include <cstdint>

// Philox4x32-10 on sixteen consecutive counters at once, written per
// instruction set. Each round needs the high and low halves of two 32 x 32
// -> 64-bit products a lane; left to itself the compiler forms them as full
// 64-bit products of widened lanes (three multiplies each, then packing),
// where the even/odd lane multiply gives two lanes' whole products in one
// instruction. The words are those PhiloxRounds gives: integer arithmetic,
// the same in every code.

/// What the sixteen blocks share: block j's counter is (first + j, c1, c2,
/// c3), its key (k0, k1).
struct PhiloxLanesKey {
  uint32_t first;
  uint32_t c1;
  uint32_t c2;
  uint32_t c3;
  uint32_t k0;
  uint32_t k1;
};

/// Blocks one call makes: the widest vector's 32-bit lanes.
constexpr int32_t PhiloxLaneBlocks = 16;

/// words[w][j] is word w of block first + j.
using PhiloxLaneWords = uint32_t[4][PhiloxLaneBlocks];

namespace philox_detail {

inline constexpr uint32_t M0 = 0xD2511F53, M1 = 0xCD9E8D57;
inline constexpr uint32_t W0 = 0x9E3779B9, W1 = 0xBB67AE85;

/// What rounds 1 and 2 make alike in every lane. Only c0 differs between
/// the lanes at the start, so round 1's product of c2 is shared, and so is
/// the c0 it makes, whose product in round 2 is then shared too: each of
/// the two rounds has one product that differs between lanes.
struct SharedRounds {
  uint32_t c0After1;  // c0 after round 1
  uint32_t c1After1;  // c1 after round 1
  uint32_t xorC2In1;  // c3 ^ k1: with the high half of c0's product, round 1's c2
  uint32_t xorC2In2;  // with round 1's c3, round 2's c2
  uint32_t c3After2;  // c3 after round 2
};

inline SharedRounds SharedRoundsOf(const PhiloxLanesKey& key) {
  SharedRounds s;
  const uint64_t p1 = uint64_t{M1} * key.c2;
  s.c0After1 = static_cast<uint32_t>(p1 >> 32) ^ key.c1 ^ key.k0;
  s.c1After1 = static_cast<uint32_t>(p1);
  s.xorC2In1 = key.c3 ^ key.k1;
  const uint64_t p0 = uint64_t{M0} * s.c0After1;
  s.xorC2In2 = static_cast<uint32_t>(p0 >> 32) ^ (key.k1 + W1);
  s.c3After2 = static_cast<uint32_t>(p0);
  return s;
}

__attribute__((target("avx512f"), always_inline)) inline __m512i Splat512(uint32_t v) {
  return _mm512_set1_epi32(static_cast<int32_t>(v));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Splat256(uint32_t v) {
  return _mm256_set1_epi32(static_cast<int32_t>(v));
}

inline __m128i Splat128(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }

/// The high and low halves of each lane's product with m's lanes: the
/// even/odd lane multiply makes the even lanes' whole products, then those
/// of the odd lanes shifted down; a blend takes each lane's high half.
__attribute__((target("avx512f"), always_inline)) inline void MulHiLo(__m512i c, __m512i m,
                                                                      __m512i& hi, __m512i& lo) {
  // The zero-masked forms with every lane chosen are the plain
  // instructions; the plain forms' undefined source upsets GCC 12's
  // uninitialised-value warning.
  const __m512i even = _mm512_maskz_mul_epu32(0xFF, c, m);
  const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, c, 32), m);
  hi = _mm512_mask_blend_epi32(0xAAAA, _mm512_maskz_srli_epi64(0xFF, even, 32), odd);
  lo = _mm512_mullo_epi32(c, m);
}

__attribute__((target("avx2"), always_inline)) inline void MulHiLo(__m256i c, __m256i m,
                                                                   __m256i& hi, __m256i& lo) {
  const __m256i even = _mm256_mul_epu32(c, m);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(c, 32), m);
  hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  lo = _mm256_mullo_epi32(c, m);
}

/// Without a 32-bit low multiply or a blend in SSE2, the low halves come
/// from the same two products as the high ones.
inline void MulHiLo(__m128i c, __m128i m, __m128i& hi, __m128i& lo) {
  const __m128i even = _mm_mul_epu32(c, m);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(c, 32), m);
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  hi = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, oddLanes));
  lo = _mm_or_si128(_mm_andnot_si128(oddLanes, even), _mm_slli_epi64(odd, 32));
}

}  // namespace philox_detail

// The three functions below are the same rounds on vectors of sixteen,
// eight and four lanes (one, two and four vectors a word): rounds 1 and 2
// as SharedRounds describes, then the eight others. They are written out
// three times: a template shared by them would call each code's intrinsics
// from a function compiled without its instructions, which GCC refuses to
// inline.

__attribute__((target("avx512f"))) inline void PhiloxLanesAvx512(const PhiloxLanesKey& key,
                                                                 PhiloxLaneWords& words) {
  using namespace philox_detail;
  const SharedRounds s = SharedRoundsOf(key);
  const __m512i m0 = Splat512(M0), m1 = Splat512(M1);
  __m512i c0 = _mm512_add_epi32(
      Splat512(key.first), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  __m512i c1, c2, c3, hi;
  MulHiLo(c0, m0, hi, c3);
  c2 = _mm512_xor_si512(hi, Splat512(s.xorC2In1));
  MulHiLo(c2, m1, hi, c1);
  c0 = _mm512_xor_si512(hi, Splat512(s.c1After1 ^ (key.k0 + W0)));
  c2 = _mm512_xor_si512(c3, Splat512(s.xorC2In2));
  c3 = Splat512(s.c3After2);
  uint32_t k0 = key.k0 + 2 * W0, k1 = key.k1 + 2 * W1;
#pragma GCC unroll 8
  for (int round = 2; round < 10; ++round) {
    __m512i hi0, lo0, hi1, lo1;
    MulHiLo(c0, m0, hi0, lo0);
    MulHiLo(c2, m1, hi1, lo1);
    // Truth table 0x96: the exclusive or of all three.
    c0 = _mm512_ternarylogic_epi32(hi1, c1, Splat512(k0), 0x96);
    c2 = _mm512_ternarylogic_epi32(hi0, c3, Splat512(k1), 0x96);
    c1 = lo1;
    c3 = lo0;
    k0 += W0;
    k1 += W1;
  }
  _mm512_storeu_si512(words[0], c0);
  _mm512_storeu_si512(words[1], c1);
  _mm512_storeu_si512(words[2], c2);
  _mm512_storeu_si512(words[3], c3);
}

__attribute__((target("avx2"))) inline void PhiloxLanesAvx2(const PhiloxLanesKey& key,
                                                            PhiloxLaneWords& words) {
  using namespace philox_detail;
  const SharedRounds s = SharedRoundsOf(key);
  const __m256i m0 = Splat256(M0), m1 = Splat256(M1);
  for (int32_t group = 0; group < PhiloxLaneBlocks; group += 8) {
    __m256i c0 = _mm256_add_epi32(Splat256(key.first + static_cast<uint32_t>(group)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i c1, c2, c3, hi;
    MulHiLo(c0, m0, hi, c3);
    c2 = _mm256_xor_si256(hi, Splat256(s.xorC2In1));
    MulHiLo(c2, m1, hi, c1);
    c0 = _mm256_xor_si256(hi, Splat256(s.c1After1 ^ (key.k0 + W0)));
    c2 = _mm256_xor_si256(c3, Splat256(s.xorC2In2));
    c3 = Splat256(s.c3After2);
    uint32_t k0 = key.k0 + 2 * W0, k1 = key.k1 + 2 * W1;
#pragma GCC unroll 8
    for (int round = 2; round < 10; ++round) {
      __m256i hi0, lo0, hi1, lo1;
      MulHiLo(c0, m0, hi0, lo0);
      MulHiLo(c2, m1, hi1, lo1);
      c0 = _mm256_xor_si256(_mm256_xor_si256(hi1, c1), Splat256(k0));
      c2 = _mm256_xor_si256(_mm256_xor_si256(hi0, c3), Splat256(k1));
      c1 = lo1;
      c3 = lo0;
      k0 += W0;
      k1 += W1;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0] + group), c0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1] + group), c1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2] + group), c2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3] + group), c3);
  }
}

inline void PhiloxLanesSse2(const PhiloxLanesKey& key, PhiloxLaneWords& words) {
  using namespace philox_detail;
  const SharedRounds s = SharedRoundsOf(key);
  const __m128i m0 = Splat128(M0), m1 = Splat128(M1);
  for (int32_t group = 0; group < PhiloxLaneBlocks; group += 4) {
    __m128i c0 = _mm_add_epi32(Splat128(key.first + static_cast<uint32_t>(group)),
                               _mm_setr_epi32(0, 1, 2, 3));
    __m128i c1, c2, c3, hi;
    MulHiLo(c0, m0, hi, c3);
    c2 = _mm_xor_si128(hi, Splat128(s.xorC2In1));
    MulHiLo(c2, m1, hi, c1);
    c0 = _mm_xor_si128(hi, Splat128(s.c1After1 ^ (key.k0 + W0)));
    c2 = _mm_xor_si128(c3, Splat128(s.xorC2In2));
    c3 = Splat128(s.c3After2);
    uint32_t k0 = key.k0 + 2 * W0, k1 = key.k1 + 2 * W1;
#pragma GCC unroll 8
    for (int round = 2; round < 10; ++round) {
      __m128i hi0, lo0, hi1, lo1;
      MulHiLo(c0, m0, hi0, lo0);
      MulHiLo(c2, m1, hi1, lo1);
      c0 = _mm_xor_si128(_mm_xor_si128(hi1, c1), Splat128(k0));
      c2 = _mm_xor_si128(_mm_xor_si128(hi0, c3), Splat128(k1));
      c1 = lo1;
      c3 = lo0;
      k0 += W0;
      k1 += W1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words[0] + group), c0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words[1] + group), c1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words[2] + group), c2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words[3] + group), c3);
  }
}
