#pragma once

#include <string>

#include "sweep/sweep_summary.h"

/// Reads every point of the sweep in folder: the finished files, and the
/// failed or missing points as gaps.
SweepSummary CollectSweep(const std::string& folder);

/// Writes DIR/summary.h5 and DIR/summary.csv.
void WriteSweepSummary(const std::string& folder, const SweepSummary& summary);
