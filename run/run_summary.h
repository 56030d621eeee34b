#pragma once

#include <string>

#include "core/chain.h"
#include "run/run_observer.h"

/// The norm a run ended with: that of its last step, or of the state it
/// started from if it made none.
double FinalNorm(const Chain& chain, const LoopOutcome& outcome);

/// A final norm below this means the step was too long for the run to be
/// stable: the amplitudes decayed instead of keeping their norm of 1.
inline constexpr double UnstableNormBelow = 0.5;

/// The warning for a run that ended with this norm, empty if there is none.
std::string NormWarning(double norm);
