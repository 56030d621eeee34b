#pragma once

#include "core/chain.h"

/// Makes one step of h from the chain's current state: advances t (the sum
/// formed in extended precision, as every run counts its time), forms the
/// new state in the next-value slot with the Runge-Kutta step, and its
/// probabilities and norm. Returns the norm. Throws FloatingPointFault,
/// naming the new t, if a floating-point fault was raised since the faults
/// were last cleared. The new state is left uncommitted, for a refresh to
/// see it first; CommitStep makes it the current one.
double AdvanceStep(Chain& chain);

/// One whole step: AdvanceStep, then CommitStep. On a floating-point fault
/// the chain is put back as it was before the step (its state, t,
/// probabilities and norm) and the fault is thrown.
void MakeStep(Chain& chain);

/// Makes the current state the newest one too, as a committed step leaves
/// it: copies it into the next-value slot and forms its probabilities and
/// norm. For a chain that has not stepped yet, or has to start again from
/// its current state.
void MakeCurrentNewest(Chain& chain);
