#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/chain_state.h"
#include "core/double_work.h"
#include "core/model_params.h"
#include "core/precision.h"

/// One simulation: its parameters, its state and every array its step and
/// its observables need, sized to its N. Chains share nothing; two of them
/// step side by side in one process, or on two threads.
///
/// The state between runs of the time loop, and what observers read, is
/// ChainState's slots in either precision; a double chain steps in its own
/// columns (doubleWork) and copies its state out where it is read
/// (core/step.h).
struct Chain {
  /// A chain at rest (every value 0, t = 0) with these parameters; throws
  /// std::invalid_argument unless 2 <= N <= MaxSites. kappaW2 and Nt are
  /// taken as given (DeriveModelParams forms them). A double chain runs the
  /// widest vector code the processor has.
  explicit Chain(const ModelParamsRecord& params, Precision precision = Precision::Exact);

  ModelParamsRecord ModelParams;
  ChainStateRecord ChainState;
  std::vector<double> etaII;              // on-site energy of each site
  std::vector<double> givenSiteEnergies;  // etaII given from outside; empty: etaII0 + disorder
  std::vector<double> tilt;     // delta * (n - N div 2) of each site, as the step rounds it
  std::vector<double> Bi2;      // |b_n|^2 of the newest state
  double SumBi2 = 0.0;          // their sum, the norm
  int32_t startSite = -1;       // the site of a site:K start, else -1 (for start_probability)
  Precision precision;          // fixed when the chain is made
  VectorCode vectorCode;        // the double path's instructions (UseVectorCode)
  DoubleWorkRecord doubleWork;  // the double path's columns; empty in an exact chain
  int64_t stepCount = 0;        // steps committed since the run began: the bath's noise counter

  int32_t Sites() const { return ModelParams.N; }
  int32_t Equations() const { return 4 * ModelParams.N; }

  std::span<const double> Current() const { return ChainState.stateTable[CurrentSlot]; }
  /// The newest state: the next-value slot, written by the latest step.
  std::span<const double> Newest() const { return ChainState.stateTable[NextSlot]; }
  std::span<double> MutableCurrent() { return ChainState.stateTable[CurrentSlot]; }
};

/// delta * (n - N div 2) for site n, rounded to double.
double TiltOf(const ModelParamsRecord& params, int32_t site);

/// Recomputes the chain's tilts from its delta and N.
void ComputeSiteTilts(Chain& chain);

/// Makes the newest state the current one: in an exact chain the next value
/// of every row, in a double chain the new state in its columns.
void CommitStep(Chain& chain);

/// Makes the chain's double path run this code from its next step on;
/// throws std::invalid_argument if the processor cannot run it.
void UseVectorCode(Chain& chain, VectorCode code);
