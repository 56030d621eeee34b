#pragma once

#include "run/run_front_end.h"

/// The signals that stop a batch run the way closing the window stops a
/// window run: Ctrl-C (SIGINT), a batch system's SIGTERM and a closed
/// terminal's SIGHUP. The run ends at its next refresh with every file
/// complete, and the process ends with status 128 + the signal's number.

/// Installs the handlers. Each sets the time loop's stop flag and remembers
/// the signal.
void CatchStopSignals();

/// The latest stop signal received, 0 if none came.
int StopSignalReceived();

/// The exit status of a process that a stop signal ended: 128 + its number.
int StopSignalStatus();

/// The run clears the stop flag just before its loop starts; this front end
/// raises it again then if a stop signal came while the run was prepared.
class StopSignalFrontEnd : public RunFrontEnd {
 public:
  void DrawStartProfiles() override;
};
