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
// works on blocks of 8 sites, each block as 8 / W vectors. The ghost sites
// (DoubleWorkRecord) give the end sites their missing neighbours as zeros,
// which the hopping sums add exactly like the exact path's end-site sums,
// and the padding lanes of the last block are cleared after each derivative
// so that they stay zero. The four stages run in one pass over the blocks,
// each a few blocks behind the one before, so that what a stage writes is
// read back from the first-level cache whatever N is; the last stage also
// combines the four into the new state and sums its norm, in 8 partial sums
// (site n into sum n mod 8, in ascending order) added in one fixed tree.
// A long ring runs the same pass over its sites and their halos (see
// DoubleWorkRecord), its norm summing only its own sites, in the same
// partial sums; a short one (RingStepOf) sweeps the stages one after the
// other with its ends joined, and both give the same bits. A bath in the
// first-order scheme adds its kicks to the new state's velocities after the
// step; in the second-order scheme the step has no friction, and a half step
// of the bath changes the current velocities before it (their old values
// kept aside) and the new ones after it.
#include "core/double_step.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/bath_noise.h"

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

/// The columns one step reads and writes. A set is four columns, Re b, Im b,
/// u and V, `stride` apart: addressed from one pointer and the site's index
/// in each column, so that a step needs few registers for its addresses.
struct StepColumns {
  const double* current;
  double* first;   // the stages' values x + k1/2 and x + k3
  double* second;  // x + k2/2, then the new state
  double* sum;     // k1 + 2 k2 + 2 k3, formed stage by stage
  const double* etaII;
  const double* tilt;
  const uint64_t* lastBlockLanes;
  const uint64_t* ownSites;  // a ring's pass: the lanes its norm adds
  int32_t lastOwnBlock;      // a ring's pass: blocks 1 to this are all the ring's sites
  int64_t stride;
  int32_t paddedSites;
};

/// One stage for the W sites from n on: k of each row from the values in
/// `in`, then what the stage makes of it, into `out` and the sum columns.
/// `lanes` keeps the lanes that are sites when `lastBlock`; `maskNorm`
/// leaves the lanes of a ring's halos out of the norm.
template <int W, int stage, bool lastBlock, bool maskNorm>
CHAINSIM_INLINE void StageSites(const StepColumns& c, const Coefficients& p, const double* in,
                                double* out, int64_t n, typename Lanes<W>::V& norm,
                                const typename Lanes<W>::Mask& lanes) {
  using L = Lanes<W>;
  using V = typename L::V;
  using Mask = typename L::Mask;
  // Row r of a set at site n.
  const int64_t at[4] = {n, c.stride + n, 2 * c.stride + n, 3 * c.stride + n};
  const V R = L::Load(in + at[0]);
  const V I = L::Load(in + at[1]);
  const V U = L::Load(in + at[2]);
  const V Vel = L::Load(in + at[3]);
  const V etaII = L::Load(c.etaII + n);
  const V hoppingIm =
      (etaII * I + p.eta * L::Load(in + at[1] - 1)) + p.eta * L::Load(in + at[1] + 1);
  const V hoppingRe =
      (etaII * R + p.eta * L::Load(in + at[0] - 1)) + p.eta * L::Load(in + at[0] + 1);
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
    const V x = stage == 0 ? read[row] : L::Load(c.current + at[row]);
    double* sum = c.sum + at[row];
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
    L::Store(out + at[row], value[row]);
  }
  if constexpr (stage == 3 && maskNorm) {
    const V square = value[0] * value[0] + value[1] * value[1];
    norm += reinterpret_cast<V>(reinterpret_cast<Mask>(square) & L::LoadMask(c.ownSites + n));
  } else if constexpr (stage == 3) {
    norm += value[0] * value[0] + value[1] * value[1];
  }
}

/// One stage of one block of sites; the padding of the last block is
/// cleared. In a ring's pass (`halo`) every lane is stepped, and the last
/// stage leaves the halos out of the norm.
template <int W, int stage, bool halo = false>
CHAINSIM_INLINE void StageBlock(const StepColumns& c, const Coefficients& p, int32_t block,
                                int32_t lastBlock, typename Lanes<W>::V* norm) {
  using L = Lanes<W>;
  constexpr int Vectors = BlockSites / W;
  // Stage by stage: current -> first -> second -> first -> second.
  const double* in = stage == 0 ? c.current : stage == 2 ? c.second : c.first;
  double* out = stage % 2 == 0 ? c.first : c.second;
  const int64_t n = int64_t{block} * BlockSites;
  const typename L::Mask all = {};
  if constexpr (halo && stage == 3) {
    if (block == 0 || block > c.lastOwnBlock) {
      for (int v = 0; v < Vectors; ++v) {
        StageSites<W, stage, false, true>(c, p, in, out, n + v * W, norm[v], all);
      }
      return;
    }
  }
  if (halo || block != lastBlock) {
    for (int v = 0; v < Vectors; ++v) {
      StageSites<W, stage, false, false>(c, p, in, out, n + v * W, norm[v], all);
    }
  } else {
    for (int v = 0; v < Vectors; ++v) {
      StageSites<W, stage, true, false>(c, p, in, out, n + v * W, norm[v],
                                        L::LoadMask(c.lastBlockLanes + v * W));
    }
  }
}

/// Blocks from one stage to the next. One block behind, a stage reads its
/// neighbours' values across two stores of the stage before that are still
/// on their way to the cache, which the processor cannot forward to one
/// load. Two blocks behind, they have arrived. Measured at N = 1001 (ns a
/// site and step): 5.1 one block behind, 2.9 two, 3.0 three, 3.6 four.
constexpr int32_t Lag = 2;

/// The stages of a step that fall on wave i: stage s on block i - s Lag,
/// where there is such a block.
template <int W, bool halo>
CHAINSIM_INLINE void Wave(const StepColumns& c, const Coefficients& p, int32_t i, int32_t blocks,
                          typename Lanes<W>::V* norm) {
  const int32_t last = blocks - 1;
  if (i < blocks) StageBlock<W, 0, halo>(c, p, i, last, norm);
  if (i >= Lag && i - Lag < blocks) StageBlock<W, 1, halo>(c, p, i - Lag, last, norm);
  if (i >= 2 * Lag && i - 2 * Lag < blocks) {
    StageBlock<W, 2, halo>(c, p, i - 2 * Lag, last, norm);
  }
  if (i >= 3 * Lag && i - 3 * Lag < blocks) {
    StageBlock<W, 3, halo>(c, p, i - 3 * Lag, last, norm);
  }
}

/// One step in a single pass: wave i makes stage 0 of block i, stage 1 of
/// block i - Lag, and so on; by then the stage before has made the values
/// the block and its neighbours read. The first set holds x + k1/2 and
/// later x + k3, the second x + k2/2 and later the new state: a block is
/// overwritten only after the last stage that reads it. Every value, and the
/// order of the norm's sums, is what four whole sweeps would give.
template <int W, bool halo = false>
CHAINSIM_INLINE double StepOf(const StepColumns& c, Coefficients p) {
  using L = Lanes<W>;
  using V = typename L::V;
  constexpr int Vectors = BlockSites / W;
  V norm[Vectors] = {};
  const int32_t blocks = c.paddedSites / BlockSites;
  // A ring's halos in block 0 and past its last own block are the only
  // lanes its norm leaves out: its last stage reaches block 0 in a wave of
  // its own, and never reaches the far ones in the loop, whose code is then
  // the free chain's.
  constexpr int32_t leadWaves = 3 * Lag + (halo ? 1 : 0);
  int32_t i = 0;
  for (; i < leadWaves; ++i) Wave<W, halo>(c, p, i, blocks, norm);
  for (; i < blocks - 1; ++i) {
    StageBlock<W, 0>(c, p, i, -1, norm);
    StageBlock<W, 1>(c, p, i - Lag, -1, norm);
    StageBlock<W, 2>(c, p, i - 2 * Lag, -1, norm);
    StageBlock<W, 3>(c, p, i - 3 * Lag, -1, norm);
  }
  for (; i < blocks + 3 * Lag; ++i) Wave<W, halo>(c, p, i, blocks, norm);

  double partial[BlockSites];
  for (int v = 0; v < Vectors; ++v) L::Store(partial + v * W, norm[v]);
  return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
         ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

/// A ring's sites and the current set, whose ends the step joins.
struct Ring {
  int32_t sites;  // 0 for a free chain
  bool pass;      // the single pass over the halos, not RingStepOf
  double* current;
};

/// Gives the Re b and Im b columns of a set their neighbours across the
/// seam of a ring: site N-1 before site 0, site 0 after site N-1.
void JoinEnds(double* set, int64_t stride, int32_t sites) {
  for (int64_t row = 0; row < 2; ++row) {
    double* column = set + row * stride;
    column[-1] = column[sites - 1];
    column[sites] = column[0];
  }
}

/// One step of a short ring. Block 0 of a stage reads the last block of the
/// stage before across the seam, so the stages cannot run a few blocks
/// apart in one pass: each stage sweeps all blocks, its input's ends joined
/// first. Site N of the current set is the first padding lane when N is not
/// a whole number of blocks, and the later stages take it as their lane's
/// value: it holds the seam only while the first stage reads it. The values
/// are those of the free chain's step but for the neighbours at the seam.
template <int W>
CHAINSIM_INLINE double RingStepOf(const StepColumns& c, Coefficients p, const Ring& ring) {
  using L = Lanes<W>;
  using V = typename L::V;
  constexpr int Vectors = BlockSites / W;
  V norm[Vectors] = {};
  const int32_t blocks = c.paddedSites / BlockSites;
  const int32_t last = blocks - 1;
  const int32_t sites = ring.sites;
  double* current = ring.current;
  JoinEnds(current, c.stride, sites);
  for (int32_t b = 0; b < blocks; ++b) StageBlock<W, 0>(c, p, b, last, norm);
  for (int64_t row = 0; row < 2; ++row) current[row * c.stride + sites] = 0.0;
  JoinEnds(c.first, c.stride, sites);
  for (int32_t b = 0; b < blocks; ++b) StageBlock<W, 1>(c, p, b, last, norm);
  JoinEnds(c.second, c.stride, sites);
  for (int32_t b = 0; b < blocks; ++b) StageBlock<W, 2>(c, p, b, last, norm);
  JoinEnds(c.first, c.stride, sites);
  for (int32_t b = 0; b < blocks; ++b) StageBlock<W, 3>(c, p, b, last, norm);

  double partial[BlockSites];
  for (int v = 0; v < Vectors; ++v) L::Store(partial + v * W, norm[v]);
  return ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
         ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

__attribute__((target("avx512f"))) double StepAvx512(const StepColumns& c, const Coefficients& p,
                                                     const Ring& ring) {
  if (ring.sites == 0) return StepOf<8>(c, p);
  return ring.pass ? StepOf<8, true>(c, p) : RingStepOf<8>(c, p, ring);
}

__attribute__((target("avx2"))) double StepAvx2(const StepColumns& c, const Coefficients& p,
                                                const Ring& ring) {
  if (ring.sites == 0) return StepOf<4>(c, p);
  return ring.pass ? StepOf<4, true>(c, p) : RingStepOf<4>(c, p, ring);
}

double StepSse2(const StepColumns& c, const Coefficients& p, const Ring& ring) {
  if (ring.sites == 0) return StepOf<2>(c, p);
  return ring.pass ? StepOf<2, true>(c, p) : RingStepOf<2>(c, p, ring);
}

/// Fills the halos of a column from the sites across the seam: the left
/// halo's first site is site -LeftHalo mod N, site N is site 0, and each
/// halo runs on around the ring from there (more than once round a ring
/// shorter than a halo). One division a column: a division for each of
/// the dozen halo sites cost more than the copies.
void FillHalos(const DoubleWorkRecord& work, double* column) {
  const int32_t N = work.sites;
  const auto copy = [N, column](int32_t from, int32_t to, int32_t source) {
    for (int32_t n = from; n < to; ++n) {
      column[n] = column[source];
      source = source + 1 == N ? 0 : source + 1;
    }
  };
  copy(-DoubleWorkRecord::LeftHalo, 0, (N - DoubleWorkRecord::LeftHalo % N) % N);
  copy(N, work.haloEnd, 0);
}

/// The columns of a ring's pass: those of the step, from the left halo's
/// first site to the right halo's end.
StepColumns PassColumns(const DoubleWorkRecord& work, StepColumns c) {
  constexpr int32_t Halo = DoubleWorkRecord::LeftHalo;
  c.current -= Halo;
  c.first -= Halo;
  c.second -= Halo;
  c.sum -= Halo;
  c.etaII -= Halo;
  c.tilt -= Halo;
  c.ownSites = work.ownSites.data();
  c.lastOwnBlock = work.sites / BlockSites;
  c.paddedSites = Halo + work.haloEnd;
  return c;
}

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

void LoadDoubleWork(ChainWork& chain) {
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
  if (work.ringPass) {
    FillHalos(work, etaII);
    FillHalos(work, tilt);
  }
}

void DoubleStep(ChainWork& chain) {
  DoubleWorkRecord& work = chain.doubleWork;
  const ModelParamsRecord& params = chain.ModelParams;
  StepColumns c;
  const int32_t first = work.SetAfter(work.currentSet, 1);
  const int32_t second = work.SetAfter(work.currentSet, 2);
  c.current = work.Column(work.currentSet * DoubleWorkRecord::SetColumns);
  c.first = work.Column(first * DoubleWorkRecord::SetColumns);
  c.second = work.Column(second * DoubleWorkRecord::SetColumns);
  c.sum = work.Column(DoubleWorkRecord::SumColumn);
  c.etaII = work.Column(DoubleWorkRecord::EtaIIColumn);
  c.tilt = work.Column(DoubleWorkRecord::TiltColumn);
  c.lastBlockLanes = work.lastBlockLanes.data();
  c.ownSites = nullptr;
  c.lastOwnBlock = 0;
  c.stride = work.stride;
  c.paddedSites = work.paddedSites;
  // The second-order bath's half steps hold all of the friction.
  const bool split = params.temperature != 0.0 && params.bathScheme == SecondOrderBath;
  const Coefficients p = {params.eta, params.kappaW2, -params.wSquared, split ? 0.0 : params.wPrime,
                          params.h};
  if (split) {
    double* velocity = work.Column(work.currentSet * DoubleWorkRecord::SetColumns + 3);
    std::copy(velocity, velocity + params.N, work.Column(DoubleWorkRecord::VelocityBeforeColumn));
    BathHalfStepVelocities(params, chain.steps, BathHalf::Opening, velocity, chain.vectorCode);
  }
  Ring ring;
  ring.sites = params.ends == PeriodicEnds ? params.N : 0;
  ring.pass = work.ringPass;
  ring.current = work.Column(work.currentSet * DoubleWorkRecord::SetColumns);
  StepColumns stepped = c;
  if (ring.sites > 0 && ring.pass) {
    for (int32_t row = 0; row < DoubleWorkRecord::SetColumns; ++row) {
      FillHalos(work, ring.current + row * c.stride);
    }
    stepped = PassColumns(work, c);
  }
  switch (chain.vectorCode) {
    case VectorCode::Avx512:
      chain.SumBi2 = StepAvx512(stepped, p, ring);
      break;
    case VectorCode::Avx2:
      chain.SumBi2 = StepAvx2(stepped, p, ring);
      break;
    case VectorCode::Sse2:
      chain.SumBi2 = StepSse2(stepped, p, ring);
      break;
  }
  // The bath kicks the new state's velocities; without one, nothing is
  // added, not even zeros (which would turn -0 into +0).
  if (split) {
    BathHalfStepVelocities(params, chain.steps, BathHalf::Closing, c.second + 3 * c.stride,
                           chain.vectorCode);
  } else if (params.temperature != 0.0) {
    AddBathKicks(params, chain.steps, c.second + 3 * c.stride, chain.vectorCode);
  }
}

void TakeBackDoubleStep(ChainWork& chain) {
  const ModelParamsRecord& params = chain.ModelParams;
  if (params.temperature == 0.0 || params.bathScheme != SecondOrderBath) return;
  DoubleWorkRecord& work = chain.doubleWork;
  const double* before = work.Column(DoubleWorkRecord::VelocityBeforeColumn);
  std::copy(before, before + params.N,
            work.Column(work.currentSet * DoubleWorkRecord::SetColumns + 3));
}

void PublishDoubleWork(ChainWork& chain) {
  const DoubleWorkRecord& work = chain.doubleWork;
  CopyOut(work, work.currentSet, chain.ChainState.stateTable[CurrentSlot].data());
  ProbabilitiesOut(work, work.currentSet, chain.Bi2.data());
}
