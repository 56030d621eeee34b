#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/precision.h"
#include "profiles/program_profile.h"
#include "run/run_loop.h"
#include "store/checkpoint.h"
#include "store/compression.h"
#include "store/data_columns.h"
#include "store/initial_option.h"
#include "store/resume_point.h"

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
  int32_t every = 1;                         // the data file keeps one refresh in every
  int32_t compression = DefaultCompression;  // of a new data file's rows
  bool progress = false;                     // draw the progress line on standard error
  InitialChoice initial;                     // the profile's scheme unless --initial says otherwise
  std::vector<double> siteEnergies;  // --site-energies (or the continued run's); empty: etaII0
  // A run continued: its data file, written in place, and the checkpoint it
  // goes on from; profile, precision, fields and every are the file's.
  std::string resume;
  Checkpoint resumeFrom;
  // A front end that watches the run (the viewer) is told of it after the
  // writers, and stops it through its own token; by default only the stop
  // signals stop it.
  RunObserver* watcher = nullptr;
  const StopToken* stop = nullptr;
};

/// Runs it, writes the files and the summary line; returns the exit status.
/// A stop signal (see stop_signals.h) during the run stops it at the next
/// refresh. A file that cannot be claimed (see RunOutputs) is bad usage,
/// found before any file is created or changed.
int ExecuteBatchRun(const BatchRequest& request);

/// Makes the request continue the stopped run the point was read from, in
/// file: its profile, arithmetic, fields, every, checkpoint and the site
/// energies it used. Throws UsageError if the profile cannot run.
void ContinueFrom(const ResumePoint& point, const std::string& file, BatchRequest& request);

/// The vector code CHAINSIM_VECTOR_CODE names, if it is set, into the
/// request; or says why it cannot be used.
std::string ChooseVectorCode(BatchRequest& request);

/// Checks the request's model against its arithmetic (what the exact path
/// does not define, what a bath needs) and chooses the double path's vector
/// code. Every front end that executes a request it formed itself calls it,
/// so that none runs what another refuses. Throws UsageError.
void CheckExecution(BatchRequest& request);
