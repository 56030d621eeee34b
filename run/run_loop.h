#pragma once

#include <cstdint>
#include <limits>

#include "core/chain.h"
#include "core/stop_token.h"
#include "run/run_observer.h"

/// The norm above which a refresh cuts the run off (strictly greater).
inline constexpr double NormCutOff = 1.02;

inline constexpr int32_t NoStepLimit = std::numeric_limits<int32_t>::max();

/// Advances the chain to step Nt - 1 of its run (Chain::Advance), refreshing
/// the observer at steps 0, 2K, 3K, ... for K = refreshEvery; ends early at
/// a refresh that finds the norm above NormCutOff, the stop requested or the
/// observer asking to stop, after stepLimit steps of this call, or at a step
/// that raises a floating-point fault.
///
/// A chain that has made some steps already (restored from a checkpoint, or
/// run before) goes on with the next step index and the refreshes of the
/// whole run, as if it had never stopped. Returns how it ended, as it tells
/// the observer, with the chain's steps in all.
LoopOutcome RunTimeLoop(Chain& chain, RunObserver& observer, const StopToken& stop,
                        int32_t stepLimit = NoStepLimit);

/// The word a summary gives for how a run ended.
const char* EndName(LoopEnd end);
