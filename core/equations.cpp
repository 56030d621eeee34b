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

void CombineStages(int32_t rows) {
  const double* k1 = ChainState.stageK[0];
  const double* k2 = ChainState.stageK[1];
  const double* k3 = ChainState.stageK[2];
  const double* k4 = ChainState.stageK[3];
  const double* current = ChainState.stateTable[CurrentSlot];
  double* next = ChainState.stateTable[NextSlot];
  for (int32_t j = 0; j < rows; ++j) {
    const Real sum = ((2.0L * k2[j] + k1[j]) + 2.0L * k3[j]) + k4[j];
    next[j] = RoundToDouble(sum * OneSixth + current[j]);
  }
}

/// k = derivative * h, rounded to double.
inline double TimesStep(double derivative, Real h) { return RoundToDouble(derivative * h); }

/// One stage, site by site: the four derivatives of a site share the values
/// they read, and the end sites are handled outside the interior loop.
/// Every expression matches EvalDerivativeOf term for term.
template <bool withIncrements>
void SweepSites(double* k) {
  const ModelParamsRecord& p = ModelParams;
  const double* x = ChainState.stateTable[CurrentSlot];
  const int32_t last = p.N - 1;
  const Real eta = p.eta;
  const Real kappaW2 = p.kappaW2;
  const Real minusWSquared = -static_cast<Real>(p.wSquared);
  const Real wPrime = p.wPrime;
  const Real h = p.h;

  auto site = [&](int32_t n, Real hoppingIm, Real hoppingRe) {
    const int32_t row = 4 * n;
    const Real R = ValueOf<withIncrements>(x, row);
    const Real I = ValueOf<withIncrements>(x, row + 1);
    const Real U = ValueOf<withIncrements>(x, row + 2);
    const Real V = ValueOf<withIncrements>(x, row + 3);
    const Real energy = kappaW2 * U + TiltOf(n);
    k[row] = TimesStep(RoundToDouble(hoppingIm + energy * I), h);
    k[row + 1] = TimesStep(RoundToDouble(-(hoppingRe + energy * R)), h);
    k[row + 2] = TimesStep(RoundToDouble(V), h);
    k[row + 3] = TimesStep(RoundToDouble((minusWSquared * U - wPrime * V) - (R * R + I * I)), h);
  };
  auto R = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m); };
  auto I = [x](int32_t m) { return ValueOf<withIncrements>(x, 4 * m + 1); };
  auto onSite = [&p](int32_t m) { return static_cast<Real>(p.etaII[m]); };

  site(0, onSite(0) * I(0) + eta * I(1), onSite(0) * R(0) + eta * R(1));
  site(last, onSite(last) * I(last) + eta * I(last - 1),
       onSite(last) * R(last) + eta * R(last - 1));
  for (int32_t n = 1; n < last; ++n) {
    site(n, (onSite(n) * I(n) + eta * I(n - 1)) + eta * I(n + 1),
         (onSite(n) * R(n) + eta * R(n - 1)) + eta * R(n + 1));
  }
  ChainState.tiltTerm = TiltOf(last);
}

}  // namespace

double EvalDerivative(int32_t slot, int32_t j, bool withIncrements) {
  const double* x = ChainState.stateTable[slot];
  return withIncrements ? EvalDerivativeOf<true>(x, j) : EvalDerivativeOf<false>(x, j);
}

void Rk4Step() {
  const int32_t rows = 4 * ModelParams.N;
  SweepSites<false>(ChainState.stageK[0]);
  SetIncrementsFrom(0, rows);
  SweepSites<true>(ChainState.stageK[1]);
  SetIncrementsFrom(1, rows);
  SweepSites<true>(ChainState.stageK[2]);
  SetIncrementsFrom(2, rows);
  SweepSites<true>(ChainState.stageK[3]);
  CombineStages(rows);
}

void Rk4StepByRows() {
  const int32_t rows = 4 * ModelParams.N;
  const Real h = ModelParams.h;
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
