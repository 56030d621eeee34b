#pragma once

#include <vector>

#include "core/chain.h"

/// etaII0 plus, for a disorder W > 0, an independent value uniform in
/// [-W/2, W/2) on each site, drawn for the seed from counters of its own:
/// the same energies for the same seed on every machine.
std::vector<double> DisorderedSiteEnergies(const ModelParamsRecord& params);

/// Gives the chain its own on-site energies, one a site, in place of etaII0
/// and its disorder; throws std::invalid_argument unless there are N of
/// them, each finite.
void GiveSiteEnergies(Chain& chain, const std::vector<double>& energies);
