#pragma once

#include "core/model_params.h"

/// The state of the chain and the work areas of the Runge-Kutta step.
/// Row j = 4n + c holds component c of site n: 0 Re b_n, 1 Im b_n, 2 u_n, 3 V_n.
struct ChainStateRecord {
  // stateTable[slot][j]: slot 0 the current value, slot 1 the next value.
  // No other slot is ever used, so none has storage.
  double stateTable[2][MaxEquations];
  // Added to every value EvalDerivative reads with increments: k1/2, k2/2, k3.
  double stageIncrement[MaxEquations];
  // stageK[s][j]: k(s+1) of row j for the latest step, already times h.
  double stageK[4][MaxEquations];
  double tiltTerm;
  double t;
};

extern ChainStateRecord ChainState;

inline constexpr int32_t CurrentSlot = 0;
inline constexpr int32_t NextSlot = 1;

/// Makes the next value of every row the current one.
void CommitStep();
