#include "cli/batch_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/fan_out_front_end.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/records_front_end.h"
#include "cli/state_file.h"
#include "core/chain_state.h"
#include "core/float_env.h"
#include "run/run_sequence.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

// Ctrl-C acts like closing the window: the loop sees the flag at its next
// refresh and ends after that step, and the files are still completed.
extern "C" void OnInterrupt(int) {
  interrupted = 1;
  stopRequested = 1;
}

int StatusOf(LoopEnd end) {
  switch (end) {
    case LoopEnd::CutOff:
      return ExitCutOff;
    case LoopEnd::Stopped:
      return interrupted ? ExitInterrupted : ExitCompleted;
    case LoopEnd::Completed:
    case LoopEnd::StepLimit:
      break;
  }
  return ExitCompleted;
}

}  // namespace

const char* EndName(LoopEnd end) {
  switch (end) {
    case LoopEnd::Completed:
      return "completed";
    case LoopEnd::CutOff:
      return "cut-off";
    case LoopEnd::Stopped:
    case LoopEnd::StepLimit:
      return "stopped";
  }
  return "?";
}

int ExecuteBatchRun(const BatchRequest& request) {
  RefreshDiagnostics diagnostics;
  std::unique_ptr<DataFile> dataFile;
  if (!request.output.empty()) {
    try {
      dataFile = std::make_unique<DataFile>(request.output, request.profile, request.fields,
                                            request.every, diagnostics);
    } catch (const OutputError& error) {
      std::fprintf(stderr, "chainsim: error: %s\n", error.what());
      return ExitUsage;
    }
  }
  try {
    std::unique_ptr<OutputFile> records;
    std::unique_ptr<OutputFile> stateOut;
    if (!request.records.empty()) records = std::make_unique<OutputFile>(request.records);
    if (!request.stateOut.empty()) stateOut = std::make_unique<OutputFile>(request.stateOut);

    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    RecordsFrontEnd recordsFrontEnd(records ? records->stream() : nullptr,
                                    request.diagnostics ? &diagnostics : nullptr);
    ProgressLine progress(stderr, request.stepLimit);
    FanOutFrontEnd frontEnd;
    frontEnd.Add(recordsFrontEnd);
    if (dataFile) frontEnd.Add(*dataFile);
    if (request.progress) frontEnd.Add(progress);

    LoopOutcome outcome;
    try {
      outcome = PerformRun(request.profile, frontEnd, request.stepLimit);
    } catch (const std::exception& error) {
      // Keeps the refreshes before the failure in both files.
      progress.Erase();
      if (dataFile) dataFile->Abandon(error.what());
      if (records) records->Close();
      throw;
    }
    if (records) records->Close();
    if (stateOut) {
      WriteStateFile(stateOut->stream());
      stateOut->Close();
    }
    if (dataFile) dataFile->Finish(EndName(outcome.end), outcome.stepsMade);
    std::printf("steps=%d t=%.17g norm=%.17g end=%s\n", outcome.stepsMade, ChainState.t,
                outcome.SumBi2, EndName(outcome.end));
    return StatusOf(outcome.end);
  } catch (const std::exception& error) {
    if (dataFile) dataFile->Abandon(error.what());
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    if (DataFile::LeftOpen()) {
      std::fflush(nullptr);
      std::_Exit(ExitFailed);
    }
    return ExitFailed;
  }
}
