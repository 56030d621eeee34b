#pragma once

#include "core/chain_work.h"

// The double path: the equations and the Runge-Kutta step of
// core/equations.cpp in double precision, on the chain's columns
// (DoubleWorkRecord). Only for a chain made with Precision::Double; the
// chain (core/chain.cpp) drives them.

/// Copies the chain's current state, on-site energies and tilts into its
/// columns.
void LoadDoubleWork(ChainWork& chain);

/// One step from the current state into the new one, with the vector code
/// the chain names; sets SumBi2 to the norm of the new state.
void DoubleStep(ChainWork& chain);

/// After a DoubleStep that failed: puts back into the current state what the
/// step changed there (the velocities, in the second-order bath).
void TakeBackDoubleStep(ChainWork& chain);

/// Copies the current state into the current-value slot, and its |b_n|^2
/// into Bi2; SumBi2 keeps the norm the step gave it.
void PublishDoubleWork(ChainWork& chain);
