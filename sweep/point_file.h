#pragma once

#include <cstdint>

#include "store/checked_data_file.h"
#include "sweep/sweep_plan.h"

/// Checks that the data file of a point holds the run the plan says for
/// that point: the profile, every parameter, the initial scheme and
/// condition, the arithmetic, the fields and `every`. A file copied from
/// another point, or edited, is thereby neither continued nor collected
/// under this point's index. Throws DataFileError naming the first
/// attribute that differs.
void CheckPointFileAgainstPlan(const CheckedDataFile& file, const SweepPlan& plan, int64_t point);
