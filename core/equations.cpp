// The equations of motion and the Runge-Kutta step.
//
// Results are defined bit for bit in x87 extended arithmetic: every product
// and sum is formed in long double, and a value is rounded to double only
// where it is stored (the derivative, each k, each increment, the new state).
// Plain double expressions would be computed in SSE double precision here and
// give other bits, so every defining expression below is spelled in long
// double, with explicit casts at the rounding points.
#include "core/equations.h"

#include <immintrin.h>

#include <cstdio>

namespace {

using Real = long double;

inline double RoundToDouble(Real value) { return static_cast<double>(value); }

/// The state value of row r, plus its increment when asked to, unrounded.
template <bool withIncrements>
inline Real ValueOf(const double* slotValues, const double* increments, int32_t r) {
  if constexpr (withIncrements) {
    return static_cast<Real>(slotValues[r]) + increments[r];
  } else {
    return slotValues[r];
  }
}

template <bool withIncrements>
double EvalDerivativeOf(const ChainWork& chain, const double* x, int32_t j) {
  const ModelParamsRecord& p = chain.ModelParams;
  const double* increments = chain.ChainState.stageIncrement.data();
  const int32_t n = j / 4;
  const int32_t c = j % 4;
  const int32_t last = p.N - 1;
  const Real T = chain.ChainState.tiltTerm;
  auto R = [=](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m); };
  auto I = [=](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m + 1); };
  auto U = [=](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m + 2); };
  auto V = [=](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m + 3); };
  const Real eta = p.eta;
  const Real kappaW2 = p.kappaW2;

  switch (c) {
    case 0: {
      const Real onSite = static_cast<Real>(chain.etaII[n]) * I(n);
      Real hopping;
      if (n == 0) {
        hopping = onSite + eta * I(1);
      } else if (n == last) {
        hopping = onSite + eta * I(n - 1);
      } else {
        hopping = (onSite + eta * I(n - 1)) + eta * I(n + 1);
      }
      return RoundToDouble(hopping + (kappaW2 * U(n) + T) * I(n));
    }
    case 1: {
      const Real onSite = static_cast<Real>(chain.etaII[n]) * R(n);
      Real hopping;
      if (n == 0) {
        hopping = onSite + eta * R(1);
      } else if (n == last) {
        hopping = onSite + eta * R(n - 1);
      } else {
        hopping = (onSite + eta * R(n - 1)) + eta * R(n + 1);
      }
      return RoundToDouble(-(hopping + (kappaW2 * U(n) + T) * R(n)));
    }
    case 2:
      return RoundToDouble(V(n));
    case 3:
      return RoundToDouble(((-static_cast<Real>(p.wSquared)) * U(n) - p.wPrime * V(n)) -
                           (R(n) * R(n) + I(n) * I(n)));
    default:
      // Only a negative index gets here, and the step never passes one.
      std::fputs("EvalDerivative: component index out of range\n", stderr);
      return 0.0;
  }
}

/// Factor that turns a stage's k into the increments of the next stage.
constexpr Real IncrementFactor[3] = {0.5L, 0.5L, 1.0L};

void SetIncrementsFrom(ChainStateRecord& s, int32_t stage) {
  const double* k = s.stageK[stage].data();
  const Real factor = IncrementFactor[stage];
  double* increment = s.stageIncrement.data();
  const size_t rows = s.stageIncrement.size();
  for (size_t j = 0; j < rows; ++j) increment[j] = RoundToDouble(k[j] * factor);
}

/// The same increments in double arithmetic, which the compiler vectorises:
/// halving a double and rounding the exact half to double is one rounding in
/// either arithmetic (exact unless the half is subnormal), so the bits agree.
void SetIncrementsFast(ChainStateRecord& s, int32_t stage) {
  const double* k = s.stageK[stage].data();
  const double factor = static_cast<double>(IncrementFactor[stage]);
  double* increment = s.stageIncrement.data();
  const size_t rows = s.stageIncrement.size();
  for (size_t j = 0; j < rows; ++j) increment[j] = k[j] * factor;
}

/// k1, k2 and k3 of the step and the current state, which the last stage
/// combines with k4 into the next value.
struct StageColumns {
  const double* k1;
  const double* k2;
  const double* k3;
  const double* current;

  explicit StageColumns(const ChainStateRecord& s)
      : k1(s.stageK[0].data()),
        k2(s.stageK[1].data()),
        k3(s.stageK[2].data()),
        current(s.stateTable[CurrentSlot].data()) {}

  /// The next value of row j from the four stages of the step.
  double Combined(int32_t j, double k4) const {
    const Real sum = ((2.0L * k2[j] + k1[j]) + 2.0L * k3[j]) + k4;
    return RoundToDouble(sum * OneSixth + current[j]);
  }
};

/// k = derivative * h, rounded to double.
inline double TimesStep(double derivative, double h) {
  return RoundToDouble(static_cast<Real>(derivative) * h);
}

/// The products for processors without fused multiply-add: x87, row by row.
void TimesStepRowsX87(double* values, int32_t rows, const double* factors) {
  for (int32_t j = 0; j < rows; ++j) values[j] = TimesStep(values[j], factors[j % 4]);
}

/// The same bits from double products. Rounding the exact product z to the
/// 64-bit significand and then to double gives the double nearest z, p,
/// unless the first rounding lands on a midpoint between two doubles: the
/// midpoints have at most 54 significant bits, so a z on one side of one
/// stays on that side or lands on it. It can land there only if z lies
/// within half a 64-bit unit of the midpoint, so only if |z - p|, which the
/// fused multiply-add gives, is within that of half a unit of p. Such rows
/// are formed again in x87; the test is a little wide (it takes in a
/// 2^-10 of the rows). Where z - p is rounded (a product near or below the
/// smallest normal double), the error and the threshold are each rounded
/// once, and rounding keeps their order, so no row that needs it escapes;
/// a p below the normal doubles has a threshold of 0 and is always formed
/// again. A p that is rounded up from just below a power of two, where the
/// doubles are twice as dense, is the same either way: the midpoint below
/// the power rounds up to it too. A product that overflows is an infinity
/// either way, and a NaN comes through either multiplication unchanged.
__attribute__((target("avx2,fma"))) void TimesStepRowsFma(double* values, int32_t rows,
                                                          const double* factors) {
  const __m256d factor = _mm256_loadu_pd(factors);
  const __m256d magnitudeBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d exponentBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
  // Half a unit of p less a 2^-10 of it: (2^-53 - 2^-63) times 2^exponent.
  const __m256d nearHalfUnit = _mm256_set1_pd(0x1p-53 - 0x1p-63);
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
  const __m256d zero = _mm256_setzero_pd();
  for (int32_t j = 0; j < rows; j += 4) {
    const __m256d value = _mm256_loadu_pd(values + j);
    const __m256d product = _mm256_mul_pd(value, factor);
    const __m256d magnitude = _mm256_and_pd(product, magnitudeBits);
    // False for an infinity or a NaN, whose error is not formed: infinity
    // minus infinity would raise an invalid operation.
    const __m256d finite = _mm256_cmp_pd(magnitude, infinity, _CMP_LT_OQ);
    const __m256d error = _mm256_fmsub_pd(value, factor, _mm256_and_pd(product, finite));
    const __m256d threshold = _mm256_mul_pd(_mm256_and_pd(product, exponentBits), nearHalfUnit);
    const __m256d nearMidpoint =
        _mm256_cmp_pd(_mm256_and_pd(error, magnitudeBits), threshold, _CMP_GE_OQ);
    // A zero value's product is exact, and zero in either arithmetic.
    const __m256d nonzero = _mm256_cmp_pd(value, zero, _CMP_NEQ_UQ);
    const __m256d again = _mm256_and_pd(nonzero, nearMidpoint);
    _mm256_storeu_pd(values + j, product);
    if (const int lanes = _mm256_movemask_pd(again)) {
      double kept[4];
      _mm256_storeu_pd(kept, value);
      for (int i = 0; i < 4; ++i) {
        if (lanes & (1 << i)) values[j + i] = TimesStep(kept[i], factors[i]);
      }
    }
  }
  // Unoptimised builds leave the upper halves in use otherwise, and the
  // x87 and SSE code after the step would pay for it (see vector_state.h).
  _mm256_zeroupper();
}

/// The same test, eight rows at a time, and the rows past the last eight.
__attribute__((target("avx512f"))) void TimesStepRowsAvx512(double* values, int32_t rows,
                                                            const double* factors) {
  const __m512d factor = _mm512_setr_pd(factors[0], factors[1], factors[2], factors[3], factors[0],
                                        factors[1], factors[2], factors[3]);
  const __m512i exponentBits = _mm512_set1_epi64(0x7FF0000000000000);
  const __m512d nearHalfUnit = _mm512_set1_pd(0x1p-53 - 0x1p-63);
  const __m512d infinity = _mm512_set1_pd(__builtin_inf());
  for (int32_t j = 0; j < rows; j += 8) {
    const __mmask8 present = rows - j >= 8 ? 0xFF : static_cast<__mmask8>((1u << (rows - j)) - 1);
    const __m512d value = _mm512_maskz_loadu_pd(present, values + j);
    const __m512d product = _mm512_mul_pd(value, factor);
    const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(product), infinity, _CMP_LT_OQ);
    const __m512d error = _mm512_maskz_fmsub_pd(finite, value, factor, product);
    // 2^exponent of p, by the integer and of AVX-512F.
    const __m512d scale =
        _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(product), exponentBits));
    const __m512d threshold = _mm512_mul_pd(scale, nearHalfUnit);
    const __mmask8 again =
        _mm512_mask_cmp_pd_mask(present, _mm512_abs_pd(error), threshold, _CMP_GE_OQ);
    _mm512_mask_storeu_pd(values + j, present, product);
    if (again != 0) {
      double kept[8];
      _mm512_storeu_pd(kept, value);
      for (int i = 0; i < 8; ++i) {
        if (again & (1u << i)) values[j + i] = TimesStep(kept[i], factors[i % 4]);
      }
    }
  }
  // Unoptimised builds leave the upper halves in use otherwise, and the
  // x87 and SSE code after the step would pay for it (see vector_state.h).
  _mm256_zeroupper();
}

bool HasFusedMultiplyAdd() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}

/// The widest code TimesStepRows can run here.
VectorCode ProductCode() {
  static const VectorCode code = HasFusedMultiplyAdd() ? BestVectorCode() : VectorCode::Sse2;
  return code;
}

}  // namespace

void TimesStepRows(double* values, int32_t rows, const double (&factors)[4], VectorCode code) {
  if (code != VectorCode::Sse2 && !(HasVectorCode(code) && HasFusedMultiplyAdd())) {
    code = ProductCode();
  }
  switch (code) {
    case VectorCode::Avx512:
      TimesStepRowsAvx512(values, rows, factors);
      return;
    case VectorCode::Avx2:
      TimesStepRowsFma(values, rows, factors);
      return;
    case VectorCode::Sse2:
      break;
  }
  TimesStepRowsX87(values, rows, factors);
}

namespace {

/// The derivatives of one stage, site by site, each rounded to double and
/// stored in `out` (row j at out[j]), but for row 4n + 1, which gets the
/// derivative's opposite: the four derivatives of a site share the values
/// they read, and the end sites are handled outside the interior loop.
/// Every expression matches EvalDerivativeOf term for term. The parameters
/// stay doubles so that they are multiplied straight from memory instead of
/// being kept (and spilled) as extended values.
template <bool withIncrements>
void DerivativesOfSites(const ChainWork& chain, double* out) {
  const ChainStateRecord& s = chain.ChainState;
  const ModelParamsRecord& p = chain.ModelParams;
  const double* x = s.stateTable[CurrentSlot].data();
  const double* increments = s.stageIncrement.data();
  const double* siteTilt = chain.tilt.data();
  const int32_t last = p.N - 1;
  struct {
    double eta, kappaW2, minusWSquared, wPrime;
  } c = {p.eta, p.kappaW2, -p.wSquared, p.wPrime};

  // R and I are the site's own values, already read for the hopping terms.
  auto site = [&](int32_t n, Real R, Real I, Real hoppingIm, Real hoppingRe)
      __attribute__((always_inline)) {
    // Makes the compiler read the parameters from memory at every site, as
    // operands of the multiplications, instead of holding them as extended
    // values that the eight x87 registers cannot keep and must spill.
    asm("" : "+m"(c));
    const int32_t row = 4 * n;
    const Real U = ValueOf<withIncrements>(x, increments, row + 2);
    const Real energy = c.kappaW2 * U + siteTilt[n];
    out[row] = RoundToDouble(hoppingIm + energy * I);
    // The derivative's opposite, which SweepSites multiplies by -h.
    out[row + 1] = RoundToDouble(hoppingRe + energy * R);
    const Real V = ValueOf<withIncrements>(x, increments, row + 3);
    out[row + 2] = RoundToDouble(V);
    out[row + 3] = RoundToDouble((c.minusWSquared * U - c.wPrime * V) - (R * R + I * I));
  };
  const double& eta = c.eta;
  auto R = [x, increments](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m); };
  auto I = [x, increments](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m + 1); };
  const double* etaII = chain.etaII.data();

  {
    const Real R0 = R(0), I0 = I(0);
    site(0, R0, I0, etaII[0] * I0 + eta * I(1), etaII[0] * R0 + eta * R(1));
    const Real Rl = R(last), Il = I(last);
    site(last, Rl, Il, etaII[last] * Il + eta * I(last - 1), etaII[last] * Rl + eta * R(last - 1));
  }
  for (int32_t n = 1; n < last; ++n) {
    const Real Rn = R(n), In = I(n);
    site(n, Rn, In, (etaII[n] * In + eta * I(n - 1)) + eta * I(n + 1),
         (etaII[n] * Rn + eta * R(n - 1)) + eta * R(n + 1));
  }
}

/// One stage: the derivatives of every site into the stage's k row, then
/// each times h in one pass over the rows, in double products where they
/// give the extended bits: x87 arithmetic is the step's bottleneck, and
/// these products are a tenth of it. The last stage then combines the four
/// stages, site by site. With `probabilities`, it also does UpdateProbabilities'
/// work, site by site as the new values come, and its sum in the same
/// ascending order: the chain of rounded additions then runs beside the
/// combination of the stages instead of after it.
template <int32_t stage, bool probabilities = false>
void SweepSites(ChainWork& chain) {
  static_assert(stage == 3 || !probabilities);
  ChainStateRecord& s = chain.ChainState;
  double* k = s.stageK[stage].data();
  DerivativesOfSites<(stage > 0)>(chain, k);
  const double h = chain.ModelParams.h;
  const int32_t rows = chain.Equations();
  // -(d) rounds to -(the rounding of d), and d * -h is exactly -(d * h): row
  // 4n + 1's derivative, stored negated, times -h gives the bits of the
  // derivative itself times h (for every d but a NaN, whose sign may
  // differ), and the x87 code no negation.
  const double factors[4] = {h, -h, h, h};
  TimesStepRows(k, rows, factors, ProductCode());
  if constexpr (stage == 3) {
    double* next = s.stateTable[NextSlot].data();
    const StageColumns columns(s);
    double* Bi2 = chain.Bi2.data();
    // The norm as UpdateProbabilities sums it: each sum rounded to double.
    double norm = 0.0;
    for (int32_t row = 0; row < rows; row += 4) {
      for (int32_t j = row; j < row + 4; ++j) next[j] = columns.Combined(j, k[j]);
      if constexpr (probabilities) {
        const Real re = next[row];
        const Real im = next[row + 1];
        const double probability = RoundToDouble(re * re + im * im);
        Bi2[row / 4] = probability;
        norm = RoundToDouble(static_cast<Real>(norm) + probability);
      }
    }
    if constexpr (probabilities) chain.SumBi2 = norm;
  }
  s.tiltTerm = chain.tilt[chain.ModelParams.N - 1];
}

}  // namespace

double EvalDerivative(const ChainWork& chain, int32_t slot, int32_t j, bool withIncrements) {
  const double* x = chain.ChainState.stateTable[slot].data();
  return withIncrements ? EvalDerivativeOf<true>(chain, x, j)
                        : EvalDerivativeOf<false>(chain, x, j);
}

namespace {

/// The four stages, each sweep's k halved (or not) into the next one's
/// increments; the last may also form the probabilities.
template <bool probabilities>
void SweepStages(ChainWork& chain) {
  SweepSites<0>(chain);
  SetIncrementsFast(chain.ChainState, 0);
  SweepSites<1>(chain);
  SetIncrementsFast(chain.ChainState, 1);
  SweepSites<2>(chain);
  SetIncrementsFast(chain.ChainState, 2);
  SweepSites<3, probabilities>(chain);
}

}  // namespace

void Rk4Step(ChainWork& chain) { SweepStages<false>(chain); }

void Rk4StepWithProbabilities(ChainWork& chain) { SweepStages<true>(chain); }

void Rk4StepByRows(ChainWork& chain) {
  ChainStateRecord& s = chain.ChainState;
  const int32_t rows = chain.Equations();
  const double h = chain.ModelParams.h;
  for (int32_t stage = 0; stage < 4; ++stage) {
    double* k = s.stageK[stage].data();
    for (int32_t j = 0; j < rows; ++j) {
      s.tiltTerm = TiltOf(chain.ModelParams, j / 4);
      k[j] = TimesStep(EvalDerivative(chain, CurrentSlot, j, stage > 0), h);
    }
    if (stage < 3) SetIncrementsFrom(s, stage);
  }
  const StageColumns columns(s);
  double* next = s.stateTable[NextSlot].data();
  const double* k4 = s.stageK[3].data();
  for (int32_t j = 0; j < rows; ++j) next[j] = columns.Combined(j, k4[j]);
}
