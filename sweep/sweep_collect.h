#pragma once

#include <string>

#include "sweep/sweep_plan.h"
#include "sweep/sweep_summary.h"

/// Reads the finished file of a point as collect does, after checking it:
/// a regular file of the batch runner's layout, holding the run the plan
/// says for the point, with a final state. Throws DataFileError.
/// Read it in a contained reader (ReadContained).
PointSummary SummarisePointFile(const std::string& path, const SweepPlan& plan, int64_t point);

/// Reads every point of the sweep in folder: the finished files, and the
/// failed or missing points as gaps. A stop requested of the token ends the
/// reading: std::runtime_error names the file it stopped at, or UsageError
/// the plan.
SweepSummary CollectSweep(const std::string& folder, const StopToken& stop);

/// Writes DIR/summary.h5 and DIR/summary.csv; the standard errors of an
/// ensemble's means go to summary.h5 as standard_error/NAME.
void WriteSweepSummary(const std::string& folder, const SweepSummary& summary);

/// Writes a file whole, or throws std::runtime_error naming it.
void WriteSummaryFile(const std::string& path, const std::string& bytes);
