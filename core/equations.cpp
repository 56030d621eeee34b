// The equations of motion and the Runge-Kutta step.
//
// Results are defined bit for bit in x87 extended arithmetic: every product
// and sum is formed in long double, and a value is rounded to double only
// where it is stored (the derivative, each k, each increment, the new state).
// Plain double expressions would be computed in SSE double precision here and
// give other bits, so every defining expression below is spelled in long
// double, with explicit casts at the rounding points.
#include "core/equations.h"

#include <cstdio>

#include "core/chain_state.h"

namespace {

using Real = long double;

inline double RoundToDouble(Real value) { return static_cast<double>(value); }

/// delta * (n - N div 2), the tilt of site n.
inline double TiltOf(int32_t site) {
  const int32_t offset = site - ModelParams.N / 2;
  return RoundToDouble(static_cast<Real>(ModelParams.delta) * static_cast<Real>(offset));
}

/// The state value of row r, plus its increment when asked to, unrounded.
template <bool withIncrements>
inline Real ValueOf(const double* slotValues, int32_t r) {
  if constexpr (withIncrements) {
    return static_cast<Real>(slotValues[r]) + ChainState.stageIncrement[r];
  } else {
    return slotValues[r];
  }
}

template <bool withIncrements>
double EvalDerivativeOf(const double* x, int32_t j) {
  const ModelParamsRecord& p = ModelParams;
  const int32_t n = j / 4;
  const int32_t c = j % 4;
  const int32_t last = p.N - 1;
  const Real T = ChainState.tiltTerm;
  auto R = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m); };
  auto I = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m + 1); };
  auto U = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m + 2); };
  auto V = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m + 3); };
  const Real eta = p.eta;
  const Real kappaW2 = p.kappaW2;

  switch (c) {
    case 0: {
      const Real onSite = static_cast<Real>(p.etaII[n]) * I(n);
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
      const Real onSite = static_cast<Real>(p.etaII[n]) * R(n);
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

void SetIncrementsFrom(int32_t stage, int32_t rows) {
  const double* k = ChainState.stageK[stage];
  const Real factor = IncrementFactor[stage];
  for (int32_t j = 0; j < rows; ++j) {
    ChainState.stageIncrement[j] = RoundToDouble(k[j] * factor);
  }
}

/// The same increments in double arithmetic, which the compiler vectorises:
/// halving a double and rounding the exact half to double is one rounding in
/// either arithmetic (exact unless the half is subnormal), so the bits agree.
void SetIncrementsFast(int32_t stage, int32_t rows) {
  const double* k = ChainState.stageK[stage];
  const double factor = static_cast<double>(IncrementFactor[stage]);
  double* increment = ChainState.stageIncrement;
  for (int32_t j = 0; j < rows; ++j) increment[j] = k[j] * factor;
}

/// The next value of row j from the four stages of the step.
inline double CombinedValue(int32_t j, double k4) {
  const double* k = ChainState.stageK[0];
  constexpr int32_t column = MaxEquations;  // distance between two columns of stageK
  const Real sum = ((2.0L * k[column + j] + k[j]) + 2.0L * k[2 * column + j]) + k4;
  return RoundToDouble(sum * OneSixth + ChainState.stateTable[CurrentSlot][j]);
}

void CombineStages(int32_t rows) {
  const double* k4 = ChainState.stageK[3];
  double* next = ChainState.stateTable[NextSlot];
  for (int32_t j = 0; j < rows; ++j) next[j] = CombinedValue(j, k4[j]);
}

/// k = derivative * h, rounded to double.
inline double TimesStep(double derivative, double h) {
  return RoundToDouble(static_cast<Real>(derivative) * h);
}

/// The tilt of every site, formed as the row-by-row step forms it.
double siteTilt[MaxSites];

void ComputeSiteTilts() {
  for (int32_t n = 0; n < ModelParams.N; ++n) siteTilt[n] = TiltOf(n);
}

/// One stage, site by site: the four derivatives of a site share the values
/// they read, and the end sites are handled outside the interior loop.
/// Every expression matches EvalDerivativeOf term for term. The parameters
/// stay doubles so that they are multiplied straight from memory instead of
/// being kept (and spilled) as extended values.
template <int32_t stage>
void SweepSites() {
  constexpr bool withIncrements = stage > 0;
  double* k = ChainState.stageK[stage];
  double* next = ChainState.stateTable[NextSlot];
  // The last stage also combines the four stages, row by row, while its k4
  // is at hand.
  auto store = [k, next](int32_t j, double value) {
    k[j] = value;
    if constexpr (stage == 3) next[j] = CombinedValue(j, value);
  };
  const ModelParamsRecord& p = ModelParams;
  const double* x = ChainState.stateTable[CurrentSlot];
  const int32_t last = p.N - 1;
  struct {
    double eta, kappaW2, minusWSquared, wPrime, h;
  } c = {p.eta, p.kappaW2, -p.wSquared, p.wPrime, p.h};

  // R and I are the site's own values, already read for the hopping terms.
  auto site = [&](int32_t n, Real R, Real I, Real hoppingIm, Real hoppingRe)
      __attribute__((always_inline)) {
    // Makes the compiler read the parameters from memory at every site, as
    // operands of the multiplications, instead of holding them as extended
    // values that the eight x87 registers cannot keep and must spill.
    asm("" : "+m"(c));
    const int32_t row = 4 * n;
    const Real U = ValueOf<withIncrements>(x, row + 2);
    const Real energy = c.kappaW2 * U + siteTilt[n];
    store(row, TimesStep(RoundToDouble(hoppingIm + energy * I), c.h));
    store(row + 1, TimesStep(RoundToDouble(-(hoppingRe + energy * R)), c.h));
    const Real V = ValueOf<withIncrements>(x, row + 3);
    store(row + 2, TimesStep(RoundToDouble(V), c.h));
    store(row + 3,
          TimesStep(RoundToDouble((c.minusWSquared * U - c.wPrime * V) - (R * R + I * I)), c.h));
  };
  const double& eta = c.eta;
  auto R = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m); };
  auto I = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m + 1); };
  const double* etaII = p.etaII;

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
  ChainState.tiltTerm = siteTilt[last];
}

}  // namespace

double EvalDerivative(int32_t slot, int32_t j, bool withIncrements) {
  const double* x = ChainState.stateTable[slot];
  return withIncrements ? EvalDerivativeOf<true>(x, j) : EvalDerivativeOf<false>(x, j);
}

void Rk4Step() {
  const int32_t rows = 4 * ModelParams.N;
  ComputeSiteTilts();
  SweepSites<0>();
  SetIncrementsFast(0, rows);
  SweepSites<1>();
  SetIncrementsFast(1, rows);
  SweepSites<2>();
  SetIncrementsFast(2, rows);
  SweepSites<3>();
}

void Rk4StepByRows() {
  const int32_t rows = 4 * ModelParams.N;
  const double h = ModelParams.h;
  for (int32_t stage = 0; stage < 4; ++stage) {
    double* k = ChainState.stageK[stage];
    for (int32_t j = 0; j < rows; ++j) {
      ChainState.tiltTerm = TiltOf(j / 4);
      k[j] = TimesStep(EvalDerivative(CurrentSlot, j, stage > 0), h);
    }
    if (stage < 3) SetIncrementsFrom(stage, rows);
  }
  CombineStages(rows);
}
