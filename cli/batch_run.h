#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/precision.h"
#include "profiles/program_profile.h"
#include "run/run_loop.h"
#include "store/checkpoint.h"
#include "store/data_columns.h"
#include "store/initial_option.h"

/// Exit statuses of the batch runner.
enum ExitStatus : int {
  ExitCompleted = 0,
  ExitFailed = 1,
  ExitUsage = 2,
  ExitCutOff = 3,
};

/// One run as the command line asks for it; the profile already carries
/// every override and has been checked.
struct BatchRequest {
  ProgramProfile profile = Chainsim101Profile;
  Precision precision = Precision::Exact;
  std::optional<VectorCode> vectorCode;  // the double path's code, if not the widest there is
  int32_t stepLimit = NoStepLimit;
  std::string stateOut;      // empty: no state file
  std::string records;       // empty: no records file
  bool diagnostics = false;  // the records carry the diagnostics too
  std::string output;        // empty: no data file
  DataFields fields = DataFields::Probability;
  int32_t every = 1;      // the data file keeps one refresh in every
  bool progress = false;  // draw the progress line on standard error
  InitialChoice initial;  // the profile's scheme unless --initial says otherwise
  // A run continued: its data file, written in place, and the checkpoint it
  // goes on from; profile, precision, fields and every are the file's.
  std::string resume;
  Checkpoint resumeFrom;
};

/// Runs it, writes the files and the summary line; returns the exit status.
/// A stop signal (see stop_signals.h) during the run stops it at the next
/// refresh. A file that cannot be claimed (see RunOutputs) is bad usage,
/// found before any file is created or changed.
int ExecuteBatchRun(const BatchRequest& request);
