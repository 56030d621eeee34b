/*
 * Maps how a time loop ended, together with the chain's time, norm and arithmetic, into a
 * RunOutcome, and builds failed outcomes from exception messages. EndWord gives the word a summary
 * shows for the end.
 */
#include "service/run_outcome.h"

#include "run/run_summary.h"

const char* RunOutcome::EndWord() const {
  switch (end) {
    case RunEnd::Completed:
      return "completed";
    case RunEnd::Stopped:
      return "stopped";
    case RunEnd::CutOff:
      return "cut-off";
    case RunEnd::Failed:
      return "failed";
  }
  // Reached only for a value outside the four enumerators, each of which the switch returns for.
  return "?";
}

RunOutcome OutcomeOf(const Chain& chain, const LoopOutcome& loop, const StopToken& stop) {
  RunOutcome outcome;
  outcome.stepsMade = loop.stepsMade;
  outcome.t = chain.T();
  outcome.norm = FinalNorm(chain, loop);
  outcome.precision = chain.Arithmetic();
  switch (loop.end) {
    case LoopEnd::Completed:
      outcome.end = RunEnd::Completed;
      break;
    case LoopEnd::CutOff:
      outcome.end = RunEnd::CutOff;
      break;
    case LoopEnd::StepLimit:
      // A reached step limit counts as a stop, not as a completion.
      outcome.end = RunEnd::Stopped;
      outcome.stoppedBy = StopCause::StepLimit;
      break;
    case LoopEnd::Stopped:
      outcome.end = RunEnd::Stopped;
      // If the token was not requested, the stop came from an observer that asked to stop.
      outcome.stoppedBy = stop.Requested() ? StopCause::Token : StopCause::Watcher;
      outcome.stopSignal = stop.Signal();
      break;
    case LoopEnd::Failed:
      outcome.end = RunEnd::Failed;
      outcome.failure = RunFailure::Numerical;
      outcome.error = loop.error;
      outcome.fault = loop.fault;
      outcome.faultTime = loop.faultTime;
      // Returns early, so a run that failed numerically never carries a norm warning.
      return outcome;
  }
  outcome.warning = NormWarning(outcome.norm);
  return outcome;
}

RunOutcome FailedOutcome(RunFailure failure, const std::string& error) {
  RunOutcome outcome;
  outcome.end = RunEnd::Failed;
  outcome.failure = failure;
  outcome.error = error;
  return outcome;
}
