/*
 * Turns a run's outcome into the batch runner's output and exit status. ExecuteBatchRun runs the
 * request with an optional progress line, erases that line, reports through ReportRun (whose
 * status StatusOf chooses), and may then end the process at once.
 */
#include "cli/batch_run.h"

#include <cstdio>
#include <cstdlib>

#include "cli/progress_line.h"
#include "service/run_service.h"

namespace {

int StatusOf(const RunOutcome& outcome) {
  switch (outcome.end) {
    case RunEnd::CutOff:
      return ExitCutOff;
    case RunEnd::Stopped:
      // Reaching the step limit counts as completed; a stop by signal n exits with 128 + n, so
      // SIGTERM's 15 gives 143.
      if (outcome.stoppedBy == StopCause::StepLimit) break;
      return outcome.stopSignal != 0 ? 128 + outcome.stopSignal : ExitCompleted;
    case RunEnd::Failed:
      return outcome.failure == RunFailure::Refused ? ExitUsage : ExitFailed;
    case RunEnd::Completed:
      break;
  }
  return ExitCompleted;
}

}  // namespace

int ReportRun(const RunOutcome& outcome) {
  if (outcome.end == RunEnd::Failed) {
    std::fprintf(stderr, "chainsim: error: %s\n", outcome.error.c_str());
    return StatusOf(outcome);
  }
  if (!outcome.warning.empty()) {
    std::fprintf(stderr, "chainsim: warning: %s\n", outcome.warning.c_str());
  }
  // The exact summary stays as it always was; a double run says so at the end.
  std::printf("steps=%d t=%.17g norm=%.17g end=%s%s\n", outcome.stepsMade, outcome.t, outcome.norm,
              outcome.EndWord(), outcome.precision == Precision::Double ? " precision=double" : "");
  return StatusOf(outcome);
}

void EndProcessIfMust(const RunOutcome& outcome, int status) {
  if (!outcome.processMustEnd) return;
  // std::_Exit runs no atexit handlers or destructors and need not flush stdio buffers, so the
  // summary line is flushed first.
  std::fflush(nullptr);
  std::_Exit(status);
}

int ExecuteBatchRun(RunRequest request, bool progress) {
  ProgressLine line(
      stderr, request.stepLimit,
      request.resume.empty() ? 0 : static_cast<int32_t>(request.resumeFrom.where.steps));
  if (progress) request.progress = &line;
  const RunOutcome outcome = ExecuteRun(request);
  // The progress line is erased before the warning and summary are written, even when it was never
  // drawn.
  line.Erase();
  const int status = ReportRun(outcome);
  EndProcessIfMust(outcome, status);
  return status;
}
