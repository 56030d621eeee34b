#pragma once

#include <csignal>
#include <cstdint>
#include <limits>

#include "run/run_front_end.h"

/// Set by a close request; the time loop reads it at each refresh. A
/// sig_atomic_t so that a signal handler may set it too.
extern volatile std::sig_atomic_t stopRequested;
static_assert(sizeof(std::sig_atomic_t) == 4);

/// The norm above which a refresh cuts the run off (strictly greater).
inline constexpr double NormCutOff = 1.02;

enum class LoopEnd { Completed, CutOff, Stopped, StepLimit };

struct LoopOutcome {
  int32_t stepsMade = 0;
  double SumBi2 = 0.0;  // the norm of the last step made
  LoopEnd end = LoopEnd::Completed;
};

inline constexpr int32_t NoStepLimit = std::numeric_limits<int32_t>::max();

/// Advances the chain Nt - 1 steps of h, refreshing the front end at steps
/// 0, 2K, 3K, ... for K = refreshEvery; ends early at a refresh that finds
/// the norm above NormCutOff or stopRequested set, or after stepLimit steps.
/// Returns 1 however it ends. Throws FloatingPointFault after a faulting step.
int32_t RunTimeLoop(double h, RunFrontEnd& frontEnd, LoopOutcome* outcome = nullptr,
                    int32_t stepLimit = NoStepLimit);
