#pragma once

#include <cstdint>
#include <string>

#include "core/precision.h"
#include "profiles/program_profile.h"
#include "store/checkpoint.h"
#include "store/data_columns.h"

/// What the data file of a run that did not complete says about how to go
/// on with it: the run's profile and parameters, read through the parameter
/// table, its arithmetic, what its file keeps, and its checkpoint.
struct ResumePoint {
  ProgramProfile profile = Chainsim101Profile;
  Precision precision = Precision::Exact;
  DataFields fields = DataFields::Probability;
  int32_t every = 1;
  Checkpoint checkpoint;  // with the start site of a run started with --initial site:K
};

/// Reads the run held by the data file at path. Throws UsageError
/// ("--resume PATH: ...") for a file that is not a data file, is damaged,
/// was written by another version, holds a run that completed or was cut
/// off, or whose checkpoint is missing, damaged or does not fit its rows.
/// Changes nothing in the file.
ResumePoint ReadResumePoint(const std::string& path);
