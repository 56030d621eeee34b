#pragma once

#include <cstdint>
#include <string>

#include "core/precision.h"
#include "core/stop_token.h"
#include "run/run_observer.h"

/// How a run of the service ended, in the service's terms; each front end
/// words it in its own (a summary line and an exit status, a status line,
/// a result or an exception).
enum class RunEnd {
  Completed,  // every step of the run was made
  Stopped,    // ended early on purpose: see StopCause
  CutOff,     // a refresh found the norm above NormCutOff
  Failed,     // see RunFailure, and the reason in RunOutcome::error
};

/// What ended a stopped run.
enum class StopCause {
  None,       // the run was not stopped
  StepLimit,  // the request's step limit was reached
  Token,      // the stop token passed in was requested
  Watcher,    // an observer of the front end's asked to stop
};

/// Why a run failed.
enum class RunFailure {
  None,       // it did not fail
  Refused,    // an output could not be claimed or created: nothing ran, no file was changed
  Numerical,  // a step raised a floating-point fault (fault and faultTime name it)
  Writing,    // a file could not be written during the run, or another error ended it
};

/// What a run gives back: how it ended, why, and what a summary shows.
struct RunOutcome {
  RunEnd end = RunEnd::Completed;
  StopCause stoppedBy = StopCause::None;
  int stopSignal = 0;  // a stopped run's stop signal, as its token names it; 0 if none did
  RunFailure failure = RunFailure::None;
  std::string error;       // the reason a failed run failed
  std::string fault;       // a numerical failure's floating-point fault ("overflow", ...)
  double faultTime = 0.0;  // and the t of the step that raised it
  int32_t stepsMade = 0;   // the chain's steps in all, those of a run it went on from included
  double t = 0.0;          // the chain's time at the end
  double norm = 0.0;       // the norm it ended with (FinalNorm)
  Precision precision = Precision::Exact;
  std::string warning;  // a completed, stopped or cut-off run's norm warning, if any
  /// A data file could not be closed because HDF5 failed to write it: the
  /// process must end without HDF5's own clean-up at exit (std::_Exit),
  /// which would fail on that file again. Only a program's main can.
  bool processMustEnd = false;

  /// The word a summary gives for the end: completed, stopped, cut-off or failed.
  const char* EndWord() const;
};

/// The outcome of a time loop that ended as `loop` says, on this chain;
/// stop is the token the loop was given.
RunOutcome OutcomeOf(const Chain& chain, const LoopOutcome& loop, const StopToken& stop);

/// The outcome of a run that failed before or during its loop with an
/// exception's message.
RunOutcome FailedOutcome(RunFailure failure, const std::string& error);
