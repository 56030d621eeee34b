#include "service/run_service.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "core/model_checks.h"
#include "core/site_energies.h"
#include "profiles/run_settings.h"
#include "run/file_gate.h"
#include "service/chain_run.h"
#include "service/run_outputs.h"
#include "service/thinned_refreshes.h"
#include "store/data_file.h"
#include "store/output_file.h"
#include "store/records_writer.h"
#include "store/state_file.h"

namespace {

/// The request's chain, at the start it asks for.
Chain StartingChain(const RunRequest& request) {
  Chain chain = ProgramChain(request.profile, request.precision);
  if (request.vectorCode) chain.UseVectorCode(*request.vectorCode);
  if (!request.siteEnergies.empty()) GiveSiteEnergies(chain, request.siteEnergies);
  if (!request.resume.empty()) {
    chain.Restore(request.resumeFrom.where);
  } else if (request.initial.condition.kind != InitialCondition::Kind::Scheme) {
    LoadInitialCondition(chain, request.initial.condition);
  }
  return chain;
}

/// The files a run writes, from their claims to their places.
struct RunFiles {
  RefreshDiagnostics diagnostics;  // shared by the data file and the records
  std::unique_ptr<RunOutputs> outputs;
  std::unique_ptr<DataFile> dataFile;
  std::optional<ThinnedRefreshes> dataRows;  // the refreshes the data file keeps
  std::unique_ptr<OutputFile> records;
  std::unique_ptr<OutputFile> stateOut;
  std::optional<RecordsWriter> recordsWriter;

  /// Claims every output and creates (or opens) the data file; throws
  /// OutputError, leaving no file behind.
  void Claim(const RunRequest& request) {
    outputs = std::make_unique<RunOutputs>(request);
    if (!request.output.empty()) {
      dataFile = std::make_unique<DataFile>(request.output, request.profile, request.fields,
                                            request.every, diagnostics, outputs->DataPath());
      dataFile->DescribeInitial(request.initial.text, request.initial.sha256);
      dataFile->Compress(request.compression);
      dataRows.emplace(*dataFile, request.every);
    } else if (!request.resume.empty()) {
      dataFile = std::make_unique<DataFile>(request.resume, request.profile, request.fields,
                                            request.every, request.resumeFrom, diagnostics);
      // Counting on from the refreshes the run had seen, as one run would.
      dataRows.emplace(*dataFile, request.every, request.resumeFrom.refreshes);
    }
  }

  /// Opens the records and the state file under their claims.
  void Open(const RunRequest& request) {
    if (!request.records.empty()) {
      records = std::make_unique<OutputFile>(request.records, outputs->TakeRecordsDescriptor());
      recordsWriter.emplace(records->stream(), request.diagnostics ? &diagnostics : nullptr);
    }
    if (!request.stateOut.empty()) {
      stateOut = std::make_unique<OutputFile>(request.stateOut, outputs->TakeStateDescriptor());
    }
  }

  /// The writers first, then the claims of the files they have written
  /// to, which put the files in place.
  void Observe(ObserverList& observers) {
    if (recordsWriter) observers.Add(*recordsWriter);
    if (dataRows) observers.Add(*dataRows);
    observers.Add(*outputs);
  }

  /// After the loop: the data file is complete, the records closed.
  void EndRows() {
    dataRows.reset();
    dataFile.reset();
    if (records) records->Close();
  }

  /// A completed, stopped or cut-off run: the state file is written and
  /// every file takes its place.
  void Complete(const Chain& chain) {
    if (stateOut) {
      WriteStateFile(stateOut->stream(), chain.State());
      stateOut->Close();
    }
    outputs->PublishAll();
  }

  /// After an error: keeps the refreshes before it in the data file, and
  /// says whether HDF5 left that file open (DataFile::LeftOpen).
  bool Abandon(const std::string& error) {
    if (!dataFile) return false;
    dataFile->Abandon(error);
    return dataFile->LeftOpen();
  }
};

}  // namespace

std::string ChooseVectorCode(RunRequest& request) {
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

void CheckExecution(RunRequest& request) {
  const std::string refusal = ModelRefusal(ModelParamsOf(request.profile), request.precision);
  if (!refusal.empty()) throw UsageError(refusal);
  if (request.precision != Precision::Double) return;
  if (const std::string problem = ChooseVectorCode(request); !problem.empty()) {
    throw UsageError(problem);
  }
}

void ContinueFrom(const ResumePoint& point, const std::string& file, RunRequest& request) {
  request.profile = point.profile;
  request.precision = point.precision;
  request.fields = point.fields;
  request.every = point.every;
  request.resume = file;
  request.resumeFrom = point.checkpoint;
  request.siteEnergies = point.siteEnergies;
  CheckRunnable(request.profile);
}

RunOutcome ExecuteRun(const RunRequest& request) {
  RunFiles files;
  try {
    files.Claim(request);
  } catch (const OutputError& error) {
    return FailedOutcome(RunFailure::Refused, error.what());
  }
  try {
    files.Open(request);
    Chain chain = StartingChain(request);
    ObserverList observers;
    files.Observe(observers);
    if (request.progress != nullptr) observers.Add(*request.progress);
    if (request.watcher != nullptr) observers.Add(*request.watcher);

    const StopToken never;
    const StopToken& stop = request.stop != nullptr ? *request.stop : never;
    std::optional<FileGate> gate;
    if (const char* path = std::getenv(GateVariable); path != nullptr && *path != '\0') {
      gate.emplace(path, stop);
      observers.Add(*gate);
    }
    RunOutcome outcome;
    try {
      outcome = RunChain(chain, observers, stop, request.stepLimit);
    } catch (const std::exception& error) {
      // Keeps the refreshes before the failure in both files.
      files.Abandon(error.what());
      if (files.records) files.records->Close();
      throw;
    }
    files.EndRows();
    if (outcome.end == RunEnd::Failed) return outcome;
    files.Complete(chain);
    return outcome;
  } catch (const std::exception& error) {
    RunOutcome failed = FailedOutcome(RunFailure::Writing, error.what());
    failed.processMustEnd = files.Abandon(error.what());
    return failed;
  }
}
