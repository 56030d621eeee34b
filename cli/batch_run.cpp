#include "cli/batch_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/fan_out_front_end.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/records_front_end.h"
#include "cli/run_outputs.h"
#include "cli/run_summary.h"
#include "cli/state_file.h"
#include "cli/stop_signals.h"
#include "core/chain_state.h"
#include "core/float_env.h"
#include "run/run_sequence.h"

namespace {

int StatusOf(LoopEnd end) {
  switch (end) {
    case LoopEnd::CutOff:
      return ExitCutOff;
    case LoopEnd::Stopped:
      return StopSignalReceived() != 0 ? StopSignalStatus() : ExitCompleted;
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
  std::unique_ptr<RunOutputs> outputs;
  std::unique_ptr<DataFile> dataFile;
  try {
    outputs = std::make_unique<RunOutputs>(request);
    if (!request.output.empty()) {
      dataFile = std::make_unique<DataFile>(request.output, request.profile, request.fields,
                                            request.every, diagnostics, outputs->DataPath());
    }
  } catch (const OutputError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  }
  try {
    std::unique_ptr<OutputFile> records;
    std::unique_ptr<OutputFile> stateOut;
    if (!request.records.empty()) {
      records = std::make_unique<OutputFile>(request.records, outputs->TakeRecordsDescriptor());
    }
    if (!request.stateOut.empty()) {
      stateOut = std::make_unique<OutputFile>(request.stateOut, outputs->TakeStateDescriptor());
    }

    RecordsFrontEnd recordsFrontEnd(records ? records->stream() : nullptr,
                                    request.diagnostics ? &diagnostics : nullptr);
    ProgressLine progress(stderr, request.stepLimit);
    StopSignalFrontEnd stopSignals;
    FanOutFrontEnd frontEnd;
    frontEnd.Add(stopSignals);
    frontEnd.Add(recordsFrontEnd);
    if (dataFile) frontEnd.Add(*dataFile);
    frontEnd.Add(*outputs);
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
    // A run that made no step ends with the state it started from.
    const double norm = outcome.stepsMade > 0 ? outcome.SumBi2 : CurrentStateNorm();
    const std::string warning = NormWarning(norm);
    if (records) records->Close();
    if (stateOut) {
      WriteStateFile(stateOut->stream());
      stateOut->Close();
    }
    if (dataFile) {
      if (!warning.empty()) dataFile->AddWarning(warning);
      dataFile->Finish(EndName(outcome.end), outcome.stepsMade);
    }
    outputs->PublishAll();
    if (!warning.empty()) std::fprintf(stderr, "chainsim: warning: %s\n", warning.c_str());
    std::printf("steps=%d t=%.17g norm=%.17g end=%s\n", outcome.stepsMade, ChainState.t, norm,
                EndName(outcome.end));
    return StatusOf(outcome.end);
  } catch (const std::exception& error) {
    if (dataFile) dataFile->Abandon(error.what());
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    if (DataFile::LeftOpen()) {
      outputs.reset();
      std::fflush(nullptr);
      std::_Exit(ExitFailed);
    }
    return ExitFailed;
  }
}
