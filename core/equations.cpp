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
double EvalDerivativeOf(const Chain& chain, const double* x, int32_t j) {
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

/// One stage, site by site: the four derivatives of a site share the values
/// they read, and the end sites are handled outside the interior loop.
/// Every expression matches EvalDerivativeOf term for term. The parameters
/// stay doubles so that they are multiplied straight from memory instead of
/// being kept (and spilled) as extended values. With `probabilities`, the
/// last stage also does UpdateProbabilities' work, site by site as the new
/// values come, and its sum in the same ascending order: the chain of
/// rounded additions then runs beside the sweep instead of after it.
template <int32_t stage, bool probabilities = false>
void SweepSites(Chain& chain) {
  static_assert(stage == 3 || !probabilities);
  constexpr bool withIncrements = stage > 0;
  ChainStateRecord& s = chain.ChainState;
  double* k = s.stageK[stage].data();
  double* next = s.stateTable[NextSlot].data();
  const StageColumns columns(s);
  // The last stage also combines the four stages, row by row, while its k4
  // is at hand.
  auto store = [k, next, &columns](int32_t j, double value) {
    k[j] = value;
    if constexpr (stage == 3) next[j] = columns.Combined(j, value);
  };
  const ModelParamsRecord& p = chain.ModelParams;
  const double* x = s.stateTable[CurrentSlot].data();
  const double* increments = s.stageIncrement.data();
  const double* siteTilt = chain.tilt.data();
  const int32_t last = p.N - 1;
  double* Bi2 = chain.Bi2.data();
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
    const Real U = ValueOf<withIncrements>(x, increments, row + 2);
    const Real energy = c.kappaW2 * U + siteTilt[n];
    store(row, TimesStep(RoundToDouble(hoppingIm + energy * I), c.h));
    store(row + 1, TimesStep(RoundToDouble(-(hoppingRe + energy * R)), c.h));
    const Real V = ValueOf<withIncrements>(x, increments, row + 3);
    store(row + 2, TimesStep(RoundToDouble(V), c.h));
    store(row + 3,
          TimesStep(RoundToDouble((c.minusWSquared * U - c.wPrime * V) - (R * R + I * I)), c.h));
    if constexpr (probabilities) {
      const Real re = next[row];
      const Real im = next[row + 1];
      Bi2[n] = RoundToDouble(re * re + im * im);
    }
  };
  // The norm as UpdateProbabilities sums it: each sum rounded to double.
  double norm = 0.0;
  auto addProbability = [&norm, Bi2](int32_t n) __attribute__((always_inline)) {
    if constexpr (probabilities) norm = RoundToDouble(static_cast<Real>(norm) + Bi2[n]);
  };
  const double& eta = c.eta;
  auto R = [x, increments](int32_t m) { return ValueOf<withIncrements>(x, increments, 4 * m); };
  auto I = [x, increments](int32_t m) {
    return ValueOf<withIncrements>(x, increments, 4 * m + 1);
  };
  const double* etaII = chain.etaII.data();

  {
    const Real R0 = R(0), I0 = I(0);
    site(0, R0, I0, etaII[0] * I0 + eta * I(1), etaII[0] * R0 + eta * R(1));
    const Real Rl = R(last), Il = I(last);
    site(last, Rl, Il, etaII[last] * Il + eta * I(last - 1), etaII[last] * Rl + eta * R(last - 1));
    addProbability(0);
  }
  for (int32_t n = 1; n < last; ++n) {
    const Real Rn = R(n), In = I(n);
    site(n, Rn, In, (etaII[n] * In + eta * I(n - 1)) + eta * I(n + 1),
         (etaII[n] * Rn + eta * R(n - 1)) + eta * R(n + 1));
    addProbability(n);
  }
  addProbability(last);
  if constexpr (probabilities) chain.SumBi2 = norm;
  s.tiltTerm = siteTilt[last];
}

}  // namespace

double EvalDerivative(const Chain& chain, int32_t slot, int32_t j, bool withIncrements) {
  const double* x = chain.ChainState.stateTable[slot].data();
  return withIncrements ? EvalDerivativeOf<true>(chain, x, j)
                        : EvalDerivativeOf<false>(chain, x, j);
}

namespace {

/// The four stages, each sweep's k halved (or not) into the next one's
/// increments; the last may also form the probabilities.
template <bool probabilities>
void SweepStages(Chain& chain) {
  SweepSites<0>(chain);
  SetIncrementsFast(chain.ChainState, 0);
  SweepSites<1>(chain);
  SetIncrementsFast(chain.ChainState, 1);
  SweepSites<2>(chain);
  SetIncrementsFast(chain.ChainState, 2);
  SweepSites<3, probabilities>(chain);
}

}  // namespace

void Rk4Step(Chain& chain) {
  ComputeSiteTilts(chain);
  SweepStages<false>(chain);
}

void Rk4StepWithProbabilities(Chain& chain) { SweepStages<true>(chain); }

void Rk4StepByRows(Chain& chain) {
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
