#pragma once

#include "core/chain.h"

// The step of the chain's own arithmetic, as the time loop drives it:
//
//   BeginSteps, then for each step AdvanceStep, PublishNewest where someone
//   reads the new state, CommitStep; then EndSteps.
//
// An exact chain steps in its slots: Rk4Step and UpdateProbabilities. A
// double chain steps in its own columns and copies its state into the slots
// only at PublishNewest and EndSteps.

/// Readies the chain to step from the state in its current-value slot.
void BeginSteps(Chain& chain);

/// One step from the current state to a new one; sets SumBi2 to the new
/// state's norm.
void AdvanceStep(Chain& chain);

/// Makes the new state readable: Newest() and Bi2 hold it, and Current()
/// the state it was stepped from.
void PublishNewest(Chain& chain);

/// After the last step: Current() (and Newest(), Bi2) hold the last
/// committed state.
void EndSteps(Chain& chain);
