#pragma once

#include <string>

#include "service/run_outcome.h"
#include "service/run_request.h"
#include "store/resume_point.h"

/// Runs the request: makes its chain, claims and writes its files (data
/// file, records, state file) and tells its progress and watcher sinks,
/// until the run ends or its stop token is requested. Prints nothing and
/// ends no process: the outcome says how it went, and a front end words it.
/// A file that cannot be claimed (see RunOutputs) or created fails the run
/// as Refused, before any file is created or changed.
RunOutcome ExecuteRun(const RunRequest& request);

/// Makes the request continue the stopped run the point was read from, in
/// file: its profile, arithmetic, fields, every, checkpoint and the site
/// energies it used. Throws UsageError if the profile cannot run.
void ContinueFrom(const ResumePoint& point, const std::string& file, RunRequest& request);

/// The vector code CHAINSIM_VECTOR_CODE names, if it is set, into the
/// request; or says why it cannot be used.
std::string ChooseVectorCode(RunRequest& request);

/// Checks the request's model against its arithmetic (what the exact path
/// does not define, what a bath needs) and chooses the double path's vector
/// code. Every front end that executes a request it formed itself calls it,
/// so that none runs what another refuses. Throws UsageError.
void CheckExecution(RunRequest& request);
