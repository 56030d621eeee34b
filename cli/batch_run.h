#pragma once

#include "process/exit_status.h"
#include "service/run_outcome.h"
#include "service/run_request.h"

/// Runs the request as `chainsim run` runs it: its token (which the
/// program's entry makes of the stop signals) stops it, and with progress a
/// progress line is drawn on standard error. Reports the
/// outcome (ReportRun) and returns the exit status; a run whose data file
/// HDF5 left open ends the process here with it (see
/// RunOutcome::processMustEnd).
int ExecuteBatchRun(RunRequest request, bool progress = false);

/// Words the outcome as the batch runner does: a failure's error line, or
/// the norm warning on standard error and the summary line on standard
/// output. Returns the exit status: 0, 1 failed, 2 an output refused, 3 cut
/// off, 128 + n when stop signal n stopped the run.
int ReportRun(const RunOutcome& outcome);

/// Ends the process with status if the outcome says it must, past HDF5's
/// own clean-up; a program's main calls it, never a thread of a window.
void EndProcessIfMust(const RunOutcome& outcome, int status);
