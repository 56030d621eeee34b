#include "cli/batch_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/data_file.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/records_writer.h"
#include "cli/state_file.h"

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
    case LoopEnd::Failed:
      return ExitFailed;
    case LoopEnd::Completed:
    case LoopEnd::StepLimit:
      break;
  }
  return ExitCompleted;
}

}  // namespace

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

    Chain chain = ProgramChain(request.profile, request.precision);
    if (request.vectorCode) UseVectorCode(chain, *request.vectorCode);
    ObserverList observers;
    std::optional<RecordsWriter> recordsWriter;
    if (records) {
      recordsWriter.emplace(records->stream(), request.diagnostics ? &diagnostics : nullptr);
      observers.Add(*recordsWriter);
    }
    if (dataFile) observers.Add(*dataFile);
    ProgressLine progress(stderr, request.stepLimit);
    if (request.progress) observers.Add(progress);

    stopRequested = 0;
    LoopOutcome outcome;
    try {
      outcome = RunTimeLoop(chain, observers, request.stepLimit);
    } catch (const std::exception& error) {
      // Keeps the refreshes before the failure in both files.
      progress.Erase();
      if (dataFile) dataFile->Abandon(error.what());
      if (records) records->Close();
      throw;
    }
    dataFile.reset();
    if (records) records->Close();
    if (outcome.end == LoopEnd::Failed) {
      std::fprintf(stderr, "chainsim: error: %s\n", outcome.error.c_str());
      return ExitFailed;
    }
    if (stateOut) {
      WriteStateFile(stateOut->stream(), chain.Current());
      stateOut->Close();
    }
    // The exact summary stays as it always was; a double run says so at the end.
    std::printf("steps=%d t=%.17g norm=%.17g end=%s%s\n", outcome.stepsMade, chain.ChainState.t,
                outcome.SumBi2, EndName(outcome.end),
                request.precision == Precision::Double ? " precision=double" : "");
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
