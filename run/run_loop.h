#pragma once

#include <cstdint>
#include <limits>

#include "core/chain.h"
#include "run/run_observer.h"
#include "run/stop_token.h"

/// The norm above which a refresh cuts the run off (strictly greater).
inline constexpr double NormCutOff = 1.02;

inline constexpr int32_t NoStepLimit = std::numeric_limits<int32_t>::max();

/// Advances the chain Nt - 1 steps of h from its current state, in the
/// chain's own arithmetic (core/step.h), refreshing
/// the observer at steps 0, 2K, 3K, ... for K = refreshEvery; ends early at
/// a refresh that finds the norm above NormCutOff, the stop requested or the
/// observer asking to stop, after stepLimit steps in all, or at a step that
/// raises a floating-point fault.
///
/// A run continued from a checkpoint has made stepsMade steps already: the
/// chain holds the state after them, its t and, in SumBi2, the norm its last
/// step gave; the loop goes on with step index stepsMade and the refreshes
/// of the whole run, as if it had never stopped.
/// Returns how it ended, as it tells the observer.
LoopOutcome RunTimeLoop(Chain& chain, RunObserver& observer, const StopToken& stop,
                        int32_t stepLimit = NoStepLimit, int32_t stepsMade = 0);

/// The word a summary gives for how a run ended.
const char* EndName(LoopEnd end);
