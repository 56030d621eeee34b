#pragma once

#include <atomic>

#include "core/stop_token.h"

/// The signals that stop a batch run the way closing the window stops a
/// window run: Ctrl-C (SIGINT), a batch system's SIGTERM and a closed
/// terminal's SIGHUP. The run ends at its next refresh with every file
/// complete, and the process ends with status 128 + the signal's number.

/// How a blocking call that a stop signal interrupts goes on.
enum class InterruptedCalls {
  Restart,  // writes go on where the signal found them
  Return,   // a wait returns at once, to look at the stop
};

/// Installs the handlers. Each remembers the signal in the one atomic
/// StopSignalFlag() reads; installing them again keeps what was received.
void CatchStopSignals(InterruptedCalls calls = InterruptedCalls::Restart);

/// Forgets the stop signals received: a process forked to run a point
/// starts with a clear stop state, whatever its parent was sent.
void ForgetStopSignals();

/// The latest stop signal received, 0 if none came: what a run's stop token
/// reads (core/stop_token.h).
const std::atomic<int>& StopSignalFlag();

/// The latest stop signal received, 0 if none came.
int StopSignalReceived();

/// The exit status of a process that a stop signal ended: 128 + its number.
int StopSignalStatus();

/// The exit status of a program whose token stopped it: 128 + the stop
/// signal that asked for it, SIGTERM's (a batch system's stop) if none did.
int StoppedStatus(const StopToken& stop);
