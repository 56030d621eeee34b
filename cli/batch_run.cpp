#include "cli/batch_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/progress_line.h"
#include "cli/run_outputs.h"
#include "core/model_checks.h"
#include "core/site_energies.h"
#include "profiles/run_settings.h"
#include "run/file_gate.h"
#include "run/run_summary.h"
#include "run/stop_signals.h"
#include "store/data_file.h"
#include "store/output_file.h"
#include "store/records_writer.h"
#include "store/state_file.h"

namespace {

int StatusOf(LoopEnd end) {
  switch (end) {
    case LoopEnd::CutOff:
      return ExitCutOff;
    case LoopEnd::Stopped:
      return StopSignalReceived() != 0 ? StopSignalStatus() : ExitCompleted;
    case LoopEnd::Failed:
      return ExitFailed;
    case LoopEnd::Completed:
    case LoopEnd::StepLimit:
      break;
  }
  return ExitCompleted;
}

}  // namespace

std::string ChooseVectorCode(BatchRequest& request) {
  const char* name = std::getenv("CHAINSIM_VECTOR_CODE");
  if (name == nullptr || *name == '\0') return "";
  const std::optional<VectorCode> code = VectorCodeNamed(name);
  if (!code) {
    return std::string("CHAINSIM_VECTOR_CODE=") + name + ": must be sse2, avx2 or avx512";
  }
  if (!HasVectorCode(*code)) {
    return std::string("CHAINSIM_VECTOR_CODE=") + name + ": this processor cannot run it";
  }
  request.vectorCode = code;
  return "";
}

void CheckExecution(BatchRequest& request) {
  const std::string refusal = ModelRefusal(ModelParamsOf(request.profile), request.precision);
  if (!refusal.empty()) throw UsageError(refusal);
  if (request.precision != Precision::Double) return;
  if (const std::string problem = ChooseVectorCode(request); !problem.empty()) {
    throw UsageError(problem);
  }
}

void ContinueFrom(const ResumePoint& point, const std::string& file, BatchRequest& request) {
  request.profile = point.profile;
  request.precision = point.precision;
  request.fields = point.fields;
  request.every = point.every;
  request.resume = file;
  request.resumeFrom = point.checkpoint;
  request.siteEnergies = point.siteEnergies;
  CheckRunnable(request.profile);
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
      dataFile->DescribeInitial(request.initial.text, request.initial.sha256);
      dataFile->Compress(request.compression);
    } else if (!request.resume.empty()) {
      dataFile = std::make_unique<DataFile>(request.resume, request.profile, request.fields,
                                            request.every, request.resumeFrom, diagnostics);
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

    Chain chain = ProgramChain(request.profile, request.precision);
    if (request.vectorCode) chain.UseVectorCode(*request.vectorCode);
    if (!request.siteEnergies.empty()) GiveSiteEnergies(chain, request.siteEnergies);
    if (!request.resume.empty()) {
      chain.Restore(request.resumeFrom.where);
    } else if (request.initial.condition.kind != InitialCondition::Kind::Scheme) {
      LoadInitialCondition(chain, request.initial.condition);
    }
    // The writers first, then the claims of the files they have written
    // to, which put the files in place.
    ObserverList observers;
    std::optional<RecordsWriter> recordsWriter;
    if (records) {
      recordsWriter.emplace(records->stream(), request.diagnostics ? &diagnostics : nullptr);
      observers.Add(*recordsWriter);
    }
    if (dataFile) observers.Add(*dataFile);
    observers.Add(*outputs);
    ProgressLine progress(stderr, request.stepLimit, static_cast<int32_t>(chain.Steps()));
    if (request.progress) observers.Add(progress);
    if (request.watcher != nullptr) observers.Add(*request.watcher);

    // A stop signal that came while the run was prepared has been
    // remembered already: the run then ends at its first refresh.
    const StopToken signalled(StopSignalFlag());
    const StopToken& stop = request.stop != nullptr ? *request.stop : signalled;
    std::optional<FileGate> gate;
    if (const char* path = std::getenv(GateVariable); path != nullptr && *path != '\0') {
      gate.emplace(path, stop);
      observers.Add(*gate);
    }
    LoopOutcome outcome;
    try {
      outcome = RunTimeLoop(chain, observers, stop,
                            request.stepLimit - static_cast<int32_t>(chain.Steps()));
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
      WriteStateFile(stateOut->stream(), chain.State());
      stateOut->Close();
    }
    outputs->PublishAll();
    const double norm = FinalNorm(chain, outcome);
    if (const std::string warning = NormWarning(norm); !warning.empty()) {
      std::fprintf(stderr, "chainsim: warning: %s\n", warning.c_str());
    }
    // The exact summary stays as it always was; a double run says so at the end.
    std::printf("steps=%d t=%.17g norm=%.17g end=%s%s\n", outcome.stepsMade, chain.T(), norm,
                EndName(outcome.end),
                request.precision == Precision::Double ? " precision=double" : "");
    return StatusOf(outcome.end);
  } catch (const std::exception& error) {
    if (dataFile) dataFile->Abandon(error.what());
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    if (dataFile && dataFile->LeftOpen()) {
      outputs.reset();
      std::fflush(nullptr);
      std::_Exit(ExitFailed);
    }
    return ExitFailed;
  }
}
