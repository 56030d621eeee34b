#pragma once

#include <span>
#include <vector>

#include "core/chain.h"

/// Fills the chain's Bi2 from its newest state (the next-value slot) and
/// returns their sum in ascending site order, the norm SumBi2, which the
/// chain keeps too.
double UpdateProbabilities(Chain& chain);

/// The norm of a state laid out as one slot (row 4n + c), summed as
/// UpdateProbabilities sums it.
double NormOf(std::span<const double> state);

/// |b_n|^2 of every site of a state laid out as one slot, formed as
/// UpdateProbabilities forms them.
std::vector<double> ProbabilitiesOf(std::span<const double> state);

/// The number of polarons in a probability profile: its local maxima (a
/// site above its left neighbour and not below its right one; the ends
/// against their one neighbour) that exceed a tenth of the largest value.
int32_t CountPolarons(std::span<const double> probability);
