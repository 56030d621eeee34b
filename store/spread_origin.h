#pragma once

#include <H5Cpp.h>

#include <cstdint>

#include "core/chain.h"

/// Where a run's spreading is measured from, as its data file keeps it:
/// the start centre n0 of its `initial_state`, and on a ring the centre
/// followed to row `row` (X / norm - 1 of that row; the start before any
/// row, row < 0). Each is left NaN where the file lacks it, and Restore
/// then takes the state's own. The file's layout has been checked.
void ReadSpreadOrigin(const H5::H5File& file, bool ring, int64_t row, Snapshot& where);

/// The start site of a run begun at site:K, as its attribute initial names
/// it; -1 for another start, a state file's name or a text this version
/// does not read.
int32_t StartSiteOf(const H5::H5File& file);
