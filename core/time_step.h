#pragma once

#include "core/chain.h"

/// t = h + t, the sum formed in extended precision and rounded to double,
/// as every run counts its time.
void AdvanceTime(Chain& chain);

/// One whole step of the chain in its own arithmetic, by hand: advances t,
/// steps, and commits, so that the current and the newest state are the new
/// one, with its probabilities and norm. Throws FloatingPointFault, naming
/// the new t, if a floating-point fault was raised since the faults were
/// last cleared; the chain is then put back as it was before the step (its
/// state, t, probabilities and norm).
void MakeStep(Chain& chain);

/// `count` whole steps, to the bits of `count` calls of MakeStep, with the
/// state kept where the chain's arithmetic steps it in between (a double
/// chain's columns) instead of published after every step. `made` counts
/// the steps made; a fault puts the chain back as it was before the step
/// that raised it, as MakeStep does, and throws.
void MakeSteps(Chain& chain, int64_t count, int64_t& made);

/// Makes the current state the newest one too, as a committed step leaves
/// it: copies it into the next-value slot and forms its probabilities and
/// norm. For a chain that has not stepped yet, or has to start again from
/// its current state.
void MakeCurrentNewest(Chain& chain);
