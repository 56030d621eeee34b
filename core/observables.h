#pragma once

#include <span>
#include <vector>

#include "core/chain_work.h"

/// Fills the chain's Bi2 from its newest state (the next-value slot) and
/// returns their sum in ascending site order, the norm SumBi2, which the
/// chain keeps too.
double UpdateProbabilities(ChainWork& chain);

/// The norm of a state laid out as one slot (row 4n + c), summed as
/// UpdateProbabilities sums it.
double NormOf(std::span<const double> state);

/// |b_n|^2 of every site of a state laid out as one slot, formed as
/// UpdateProbabilities forms them.
std::vector<double> ProbabilitiesOf(std::span<const double> state);

/// The polaron rule. A hump is a maximal run of neighbouring sites whose
/// |b_n|^2 is above PolaronHumpLevel times the uniform level (norm / N); a
/// polaron is a hump whose peak is above PolaronPeakLevel times the uniform
/// level and which holds at least PolaronNormShare of the norm. An extended
/// state (even with ripples) has none; separated humps count one each; two
/// humps that touch (no site between them at or below the hump level) are
/// one. A chain of fewer than 5 sites has none (no site can exceed 4 / N).
inline constexpr double PolaronHumpLevel = 2.0;
inline constexpr double PolaronPeakLevel = 4.0;
inline constexpr double PolaronNormShare = 0.05;

/// The number of polarons in a probability profile, by the rule above.
int32_t CountPolarons(std::span<const double> probability);
