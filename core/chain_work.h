#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/double_work.h"
#include "core/model_params.h"
#include "core/precision.h"

/// The state of a chain and the work areas of its Runge-Kutta step, sized to
/// its 4N equations. Row j = 4n + c holds component c of site n: 0 Re b_n,
/// 1 Im b_n, 2 u_n, 3 V_n.
struct ChainStateRecord {
  // stateTable[slot][j]: slot 0 the current value, slot 1 the next value.
  // A double chain has the current slot alone, and no stages: its columns
  // hold them (DoubleWorkRecord).
  std::array<std::vector<double>, 2> stateTable;
  // Added to every value EvalDerivative reads with increments: k1/2, k2/2, k3.
  std::vector<double> stageIncrement;
  // stageK[s][j]: k(s+1) of row j for the latest step, already times h.
  std::array<std::vector<double>, 4> stageK;
  double tiltTerm = 0.0;
  double t = 0.0;
};

inline constexpr int32_t CurrentSlot = 0;
inline constexpr int32_t NextSlot = 1;

/// Everything a chain holds, as its step kernels and initial-state builders
/// work on it. Only the chain (core/chain.h) owns one; the kernels reach it
/// through ChainInternals.
struct ChainWork {
  ModelParamsRecord ModelParams;
  ChainStateRecord ChainState;
  std::vector<double> etaII;              // on-site energy of each site
  std::vector<double> givenSiteEnergies;  // etaII given from outside; empty: etaII0 + disorder
  std::vector<double> tilt;  // delta * (n - N div 2) of each site, as the step rounds it
  std::vector<double> Bi2;   // |b_n|^2 of the newest state
  double SumBi2 = 0.0;       // their sum, the norm
  int32_t startSite = -1;    // the site of a site:K start, else -1 (for start_probability)
  double startCentre = 0.0;  // the centre of the state the run started from (n0 of msd)
  double centre = 0.0;       // on a ring, the centre followed across the seam (SiteWindow)
  int64_t steps = 0;         // steps committed since the run began: the bath's noise counter
  Precision precision = Precision::Exact;
  VectorCode vectorCode = VectorCode::Sse2;
  DoubleWorkRecord doubleWork;  // the double path's columns; empty in an exact chain

  int32_t Sites() const { return ModelParams.N; }
  int32_t Equations() const { return 4 * ModelParams.N; }

  std::span<const double> Current() const { return ChainState.stateTable[CurrentSlot]; }
  /// The newest state: the next-value slot, written by the latest step of
  /// an exact chain.
  std::span<const double> Newest() const { return ChainState.stateTable[NextSlot]; }
  std::span<double> MutableCurrent() { return ChainState.stateTable[CurrentSlot]; }
};

/// delta * (n - N div 2) for site n, rounded to double.
double TiltOf(const ModelParamsRecord& params, int32_t site);
