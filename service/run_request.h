#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/precision.h"
#include "core/stop_token.h"
#include "profiles/program_profile.h"
#include "run/run_loop.h"
#include "store/checkpoint.h"
#include "store/compression.h"
#include "store/data_columns.h"
#include "store/initial_option.h"

/// One run as a front end asks for it; the profile already carries every
/// override and has been checked (see CheckExecution).
struct RunRequest {
  ProgramProfile profile = Chainsim101Profile;
  Precision precision = Precision::Exact;
  std::optional<VectorCode> vectorCode;  // the double path's code, if not the widest there is
  int32_t stepLimit = NoStepLimit;       // the chain's steps in all, a continued run's included
  std::string stateOut;                  // empty: no state file
  std::string records;                   // empty: no records file
  bool diagnostics = false;              // the records carry the diagnostics too
  std::string output;                    // empty: no data file
  DataFields fields = DataFields::Probability;
  int32_t every = 1;                         // the data file keeps one refresh in every
  int32_t compression = DefaultCompression;  // of a new data file's rows
  InitialChoice initial;                     // the profile's scheme unless --initial says otherwise
  std::vector<double> siteEnergies;  // --site-energies (or the continued run's); empty: etaII0
  // A run continued: its data file, written in place, and the checkpoint it
  // goes on from; profile, precision, fields and every are the file's.
  std::string resume;
  Checkpoint resumeFrom;
  // Told of the run after its files, in this order: the front end's
  // progress (the command line's progress line) and a watcher (the
  // viewer's), which may ask the run to stop.
  RunObserver* progress = nullptr;
  RunObserver* watcher = nullptr;
  // The front end's way to stop the run at its next refresh (its stop
  // signals, a window's Stop); none: only the step limit ends it early.
  const StopToken* stop = nullptr;
};
