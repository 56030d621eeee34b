#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sweep/sweep_plan.h"

/// Checks that the data file of a point holds the run the plan says for
/// that point: the profile, every parameter, the initial scheme and
/// condition, the arithmetic, the fields and `every`. A file copied from
/// another point, or edited, is thereby neither continued nor collected
/// under this point's index. Throws DataFileError naming the first
/// attribute that differs; the file must have passed the layout checks.
void CheckPointFileAgainstPlan(const H5::H5File& file, const SweepPlan& plan, int64_t point);

/// The same, with the parameters' values as the layout checks read them
/// (DataFileLayout::parameters, none for one absent), so that they are not
/// read again.
void CheckPointFileAgainstPlan(const H5::H5File& file,
                               const std::vector<std::optional<double>>& parameters,
                               const SweepPlan& plan, int64_t point);
