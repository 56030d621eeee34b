#pragma once

#include <string>

/// The norm of the chain's current state (slot 0), Σ|b_n|² summed in
/// ascending site order as the run sums it: each product and each partial
/// sum rounded to double from extended precision. The summary of a run that
/// made no step reports it, the norm of the initial state.
double CurrentStateNorm();

/// A final norm below this means the step was too long for the run to be
/// stable: the amplitudes decayed instead of keeping their norm of 1.
inline constexpr double UnstableNormBelow = 0.5;

/// The warning for a run that ended with this norm, empty if there is none.
std::string NormWarning(double norm);
