#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/precision.h"
#include "core/stop_token.h"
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
  Checkpoint checkpoint;             // with the start site of a run started with --initial site:K
  std::vector<double> siteEnergies;  // the energies the run used; empty in older files
};

/// Reads the run held by the data file at path. Throws UsageError
/// ("--resume PATH: ...") for a file that is not a data file, is damaged,
/// was written by another version, holds a run that completed or was cut
/// off, or whose checkpoint is missing, damaged or does not fit its rows.
/// Changes nothing in the file.
ResumePoint ReadResumePoint(const std::string& path);

/// The seconds a contained read of a data file may take unless
/// CHAINSIM_READ_SECONDS says otherwise.
inline constexpr int DefaultReadSeconds = 60;

/// ReadResumePoint, first in a contained reader (see ReadContained), so
/// that a file that crashes the HDF5 library or hangs it is refused with a
/// UsageError that names what happened to the reader, or that the token
/// stopped it.
ResumePoint ReadResumePointContained(const std::string& path, const StopToken& stop);
