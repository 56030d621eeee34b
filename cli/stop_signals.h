#pragma once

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
