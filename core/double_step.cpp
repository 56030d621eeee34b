// The double path: the model of core/equations.cpp in double precision, with
// the sites in vector registers.
//
// Every expression is the exact path's, term for term and in the same
// order, with every product and sum rounded to double as it is formed, and
// the increments of a stage (x + k/2, x + k) formed where they are read.
// Nothing contracts a product and a sum into one rounding (the build says
// -ffp-contract=off, and no fused multiply-add is written here), and every
// sum has a fixed order: so the results are the same bits whether AVX-512,
// AVX2 or SSE2 code runs and at every optimisation level.
//
// One template does the work for every vector width W; the three entry
// points below instantiate it inside functions compiled for their
// instructions, and the chain's vectorCode picks one once a step. A step
// makes four sweeps over the sites in blocks of 8, each block as 8 / W
// vectors; the ghost sites (DoubleWorkRecord) give the end sites their
// missing neighbours as zeros, which the hopping sums add exactly like the
// exact path's end-site sums, and the padding lanes of the last block are
// cleared after each derivative so that they stay zero. The last sweep also
// combines the four stages into the new state and sums its norm, in 8
// partial sums (site n into sum n mod 8, in ascending order) that are then
// added in one fixed tree.
#include "core/double_step.h"

#include <cstdint>
#include <span>
#include <stdexcept>

// The helpers below are always inlined into the functions compiled for
// their vector width, so no vector ever crosses a call, whatever the ABI
// of a call would be.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

#define CHAINSIM_INLINE __attribute__((always_inline)) inline

/// W doubles in a vector register, read and written at any 8-byte boundary.
/// (The loads live here because a typedef's alignment does not survive
/// being passed as a template argument.)
template <int W>
struct Lanes {
  typedef double V __attribute__((vector_size(8 * W), aligned(8), may_alias));
  typedef uint64_t Mask __attribute__((vector_size(8 * W), aligned(8), may_alias));

  static CHAINSIM_INLINE V Load(const double* p) { return *reinterpret_cast<const V*>(p); }
  static CHAINSIM_INLINE Mask LoadMask(const uint64_t* p) {
    return *reinterpret_cast<const Mask*>(p);
  }
  static CHAINSIM_INLINE void Store(double* p, const V& value) { *reinterpret_cast<V*>(p) = value; }
};

constexpr int32_t BlockSites = DoubleWorkRecord::BlockSites;

/// The parameters a step multiplies by.
struct Coefficients {
  double eta, kappaW2, minusWSquared, wPrime, h;
};

/// The columns one step reads and writes; each array of four is Re b, Im b,
/// u, V.
struct StepColumns {
  const double* current[4];
  double* first[4];   // the stages' values x + k1/2 and x + k3, then nothing
  double* second[4];  // x + k2/2, then the new state
  double* sum[4];     // k1 + 2 k2 + 2 k3, formed stage by stage
  const double* etaII;
  const double* tilt;
  const uint64_t* lastBlockLanes;
  int32_t paddedSites;
};

/// One stage for the W sites from n on: k of each row from the values in
/// `in`, then what the stage makes of it, into `out` and the sum columns.
/// `lanes` keeps the lanes that are sites when `lastBlock`.
template <int W, int stage, bool lastBlock>
CHAINSIM_INLINE void StageSites(const StepColumns& c, const Coefficients& p,
                                const double* const* in, double* const* out, int32_t n,
                                typename Lanes<W>::V& norm, const typename Lanes<W>::Mask& lanes) {
  using L = Lanes<W>;
  using V = typename L::V;
  using Mask = typename L::Mask;
  const V R = L::Load(in[0] + n);
  const V I = L::Load(in[1] + n);
  const V U = L::Load(in[2] + n);
  const V Vel = L::Load(in[3] + n);
  const V etaII = L::Load(c.etaII + n);
  const V hoppingIm = (etaII * I + p.eta * L::Load(in[1] + n - 1)) + p.eta * L::Load(in[1] + n + 1);
  const V hoppingRe = (etaII * R + p.eta * L::Load(in[0] + n - 1)) + p.eta * L::Load(in[0] + n + 1);
  const V energy = p.kappaW2 * U + L::Load(c.tilt + n);
  V k[4] = {
      (hoppingIm + energy * I) * p.h,
      (-(hoppingRe + energy * R)) * p.h,
      Vel * p.h,
      ((p.minusWSquared * U - p.wPrime * Vel) - (R * R + I * I)) * p.h,
  };
  if constexpr (lastBlock) {
    for (V& row : k) row = reinterpret_cast<V>(reinterpret_cast<Mask>(row) & lanes);
  }
  const V read[4] = {R, I, U, Vel};
  V value[4];
  for (int row = 0; row < 4; ++row) {
    // The first stage reads the current state itself.
    const V x = stage == 0 ? read[row] : L::Load(c.current[row] + n);
    double* sum = c.sum[row] + n;
    if constexpr (stage == 0) {
      L::Store(sum, k[row]);
      value[row] = x + k[row] * 0.5;
    } else if constexpr (stage == 1) {
      L::Store(sum, k[row] * 2.0 + L::Load(sum));
      value[row] = x + k[row] * 0.5;
    } else if constexpr (stage == 2) {
      L::Store(sum, L::Load(sum) + k[row] * 2.0);
      value[row] = x + k[row];
    } else {
      constexpr double OneSixth = 1.0 / 6.0;
      value[row] = (L::Load(sum) + k[row]) * OneSixth + x;
    }
    L::Store(out[row] + n, value[row]);
  }
  if constexpr (stage == 3) norm += value[0] * value[0] + value[1] * value[1];
}

/// One stage over every block; returns the norm of the new state after the
/// last stage.
template <int W, int stage>
CHAINSIM_INLINE double Sweep(const StepColumns& c, Coefficients p, const double* const* in,
                             double* const* out) {
  using L = Lanes<W>;
  using V = typename L::V;
  using Mask = typename L::Mask;
  constexpr int Vectors = BlockSites / W;
  V norm[Vectors] = {};
  const Mask all = {};
  const int32_t lastBlock = c.paddedSites - BlockSites;
  for (int32_t block = 0; block < lastBlock; block += BlockSites) {
    for (int v = 0; v < Vectors; ++v) {
      StageSites<W, stage, false>(c, p, in, out, block + v * W, norm[v], all);
    }
  }
  for (int v = 0; v < Vectors; ++v) {
    StageSites<W, stage, true>(c, p, in, out, lastBlock + v * W, norm[v],
                               L::LoadMask(c.lastBlockLanes + v * W));
  }
  if constexpr (stage != 3) return 0.0;
  double partial[BlockSites];
  for (int v = 0; v < Vectors; ++v) L::Store(partial + v * W, norm[v]);
  return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
         ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

template <int W>
CHAINSIM_INLINE double StepOf(const StepColumns& c, const Coefficients& p) {
  Sweep<W, 0>(c, p, c.current, c.first);
  Sweep<W, 1>(c, p, c.first, c.second);
  Sweep<W, 2>(c, p, c.second, c.first);
  return Sweep<W, 3>(c, p, c.first, c.second);
}

__attribute__((target("avx512f"))) double StepAvx512(const StepColumns& c, const Coefficients& p) {
  return StepOf<8>(c, p);
}

__attribute__((target("avx2"))) double StepAvx2(const StepColumns& c, const Coefficients& p) {
  return StepOf<4>(c, p);
}

double StepSse2(const StepColumns& c, const Coefficients& p) { return StepOf<2>(c, p); }

/// The current set's four columns, or the new state's.
void SetColumns(const DoubleWorkRecord& work, int32_t set, const double* columns[4]) {
  for (int32_t c = 0; c < 4; ++c) columns[c] = work.Column(set * DoubleWorkRecord::SetColumns + c);
}

/// Copies a set of columns into a slot laid out row 4n + c.
void CopyOut(const DoubleWorkRecord& work, int32_t set, double* slot) {
  const double* columns[4];
  SetColumns(work, set, columns);
  for (int32_t n = 0; n < work.sites; ++n) {
    for (int32_t c = 0; c < 4; ++c) slot[4 * n + c] = columns[c][n];
  }
}

/// |b_n|^2 of a set, as the last stage forms them for the norm.
void ProbabilitiesOut(const DoubleWorkRecord& work, int32_t set, double* Bi2) {
  const double* columns[4];
  SetColumns(work, set, columns);
  for (int32_t n = 0; n < work.sites; ++n) {
    Bi2[n] = columns[0][n] * columns[0][n] + columns[1][n] * columns[1][n];
  }
}

}  // namespace

void LoadDoubleWork(Chain& chain) {
  DoubleWorkRecord& work = chain.doubleWork;
  if (!work.Allocated()) throw std::logic_error("the double path runs only a double chain");
  const std::span<const double> current = chain.Current();
  double* columns[4];
  for (int32_t c = 0; c < 4; ++c) {
    columns[c] = work.Column(work.currentSet * DoubleWorkRecord::SetColumns + c);
  }
  double* etaII = work.Column(DoubleWorkRecord::EtaIIColumn);
  double* tilt = work.Column(DoubleWorkRecord::TiltColumn);
  for (int32_t n = 0; n < chain.Sites(); ++n) {
    for (int32_t c = 0; c < 4; ++c) columns[c][n] = current[4 * n + c];
    etaII[n] = chain.etaII[n];
    tilt[n] = TiltOf(chain.ModelParams, n);
  }
}

void DoubleStep(Chain& chain) {
  DoubleWorkRecord& work = chain.doubleWork;
  const ModelParamsRecord& params = chain.ModelParams;
  StepColumns c;
  const int32_t sets[3] = {work.currentSet, work.SetAfter(work.currentSet, 1),
                           work.SetAfter(work.currentSet, 2)};
  for (int32_t row = 0; row < 4; ++row) {
    c.current[row] = work.Column(sets[0] * DoubleWorkRecord::SetColumns + row);
    c.first[row] = work.Column(sets[1] * DoubleWorkRecord::SetColumns + row);
    c.second[row] = work.Column(sets[2] * DoubleWorkRecord::SetColumns + row);
    c.sum[row] = work.Column(DoubleWorkRecord::SumColumn + row);
  }
  c.etaII = work.Column(DoubleWorkRecord::EtaIIColumn);
  c.tilt = work.Column(DoubleWorkRecord::TiltColumn);
  c.lastBlockLanes = work.lastBlockLanes.data();
  c.paddedSites = work.paddedSites;
  const Coefficients p = {params.eta, params.kappaW2, -params.wSquared, params.wPrime, params.h};
  switch (chain.vectorCode) {
    case VectorCode::Avx512:
      chain.SumBi2 = StepAvx512(c, p);
      break;
    case VectorCode::Avx2:
      chain.SumBi2 = StepAvx2(c, p);
      break;
    case VectorCode::Sse2:
      chain.SumBi2 = StepSse2(c, p);
      break;
  }
}

void PublishDoubleWork(Chain& chain) {
  const DoubleWorkRecord& work = chain.doubleWork;
  const int32_t newSet = work.SetAfter(work.currentSet, 2);
  CopyOut(work, work.currentSet, chain.ChainState.stateTable[CurrentSlot].data());
  CopyOut(work, newSet, chain.ChainState.stateTable[NextSlot].data());
  ProbabilitiesOut(work, newSet, chain.Bi2.data());
}

void UnloadDoubleWork(Chain& chain) {
  const DoubleWorkRecord& work = chain.doubleWork;
  CopyOut(work, work.currentSet, chain.ChainState.stateTable[CurrentSlot].data());
  CopyOut(work, work.currentSet, chain.ChainState.stateTable[NextSlot].data());
  ProbabilitiesOut(work, work.currentSet, chain.Bi2.data());
}
