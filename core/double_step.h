#pragma once

#include "core/chain.h"

// The double path: the equations and the Runge-Kutta step of
// core/equations.cpp in double precision, on the chain's columns
// (DoubleWorkRecord). Only for a chain made with Precision::Double.

/// Copies the chain's current state, on-site energies and tilts into its
/// columns.
void LoadDoubleWork(Chain& chain);

/// One step from the current state into the new one, with the vector code
/// the chain names; sets SumBi2 to the norm of the new state.
void DoubleStep(Chain& chain);

/// Copies the current state into the current-value slot, the new state into
/// the next-value slot, and the new state's |b_n|^2 into Bi2.
void PublishDoubleWork(Chain& chain);

/// Copies the current state into both slots, and its |b_n|^2 and their sum
/// into Bi2 and SumBi2: the chain as an exact chain is after a commit.
void UnloadDoubleWork(Chain& chain);
