#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "profiles/program_profile.h"
#include "run/kept_refreshes.h"
#include "store/checkpoint.h"
#include "store/compression.h"
#include "store/data_columns.h"
#include "store/refresh_diagnostics.h"

namespace H5 {
class Exception;
}

/// The data file of a batch run, in HDF5: the parameters as attributes of the
/// root, one row per kept refresh in extendible datasets (the columns of
/// DataColumns), a checkpoint, the final state, and how the run ended. It
/// is told the refreshes the run service keeps (ThinnedRefreshes, one in
/// every `every` and the last), and counts every refresh for the checkpoint.
///
/// Rows are gathered in memory and written to the file together; the file is
/// flushed at the first kept refresh at least FlushInterval after the last
/// flush, and at the end, so a run that is killed leaves a valid file that
/// lacks at most the rows of the last FlushInterval. Every flush also writes
/// the checkpoint: the state after the last row flushed (the initial state
/// before any; the final state at the end), from which the run can be
/// continued as if it had never stopped. Every failure to write throws
/// OutputError.
class DataFile : public KeptRefreshes {
 public:
  static constexpr std::chrono::milliseconds FlushInterval{100};

  /// Creates (or replaces) the file. Throws OutputError if it cannot be
  /// created; then no file is left. diagnostics is shared with other writers.
  /// writeUnder, if given, is the name the file is written under (a claimed
  /// output's temporary name, see OutputClaim); errors name path.
  DataFile(const std::string& path, const ProgramProfile& profile, DataFields fields, int32_t every,
           RefreshDiagnostics& diagnostics, const std::string& writeUnder = "");
  /// Opens the data file of a run to continue it from its checkpoint, as
  /// ReadResumePoint read it; RunStarts drops what came after the
  /// checkpoint. Throws OutputError if the file cannot be opened for writing
  /// (another run writing it or a reader holding it, too).
  DataFile(const std::string& path, const ProgramProfile& profile, DataFields fields, int32_t every,
           const Checkpoint& resumeFrom, RefreshDiagnostics& diagnostics);
  ~DataFile() override;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  /// Names the initial condition in the file (its text as --initial gave it,
  /// the SHA-256 of the state file it read); the profile's scheme if never told.
  void DescribeInitial(const std::string& text, const std::string& sha256) {
    initial_ = text;
    initialSha256_ = sha256;
  }

  /// How the row datasets of a new file are stored (see RowDatasetProperties);
  /// a continued file keeps its own.
  void Compress(int32_t level) { compression_ = level; }

  /// Writes the parameters and creates the datasets; or, in a file to
  /// continue, cuts the rows back to the checkpoint's and marks the run
  /// running again.
  void RunStarts(const Chain& chain) override;
  /// Adds the refresh's row; flushes if FlushInterval has passed.
  void Kept(const Chain& chain, const RefreshView& view, int64_t seen) override;
  /// Counts the refresh.
  void Passed(const Chain& chain, const RefreshView& view, int64_t seen) override;
  /// Adds the last refresh if it was not kept, the final state and how the
  /// run ended, and closes the file; a failed run is abandoned instead.
  void RunEnds(const Chain& chain, const LoopOutcome& outcome, const RefreshView* last) override;

  /// Stores a warning about the run (an attribute "warning") before it ends.
  void AddWarning(const std::string& warning);
  /// After a failed run: keeps what can still be written, records the error
  /// as how the run ended, and closes the file. Never throws.
  void Abandon(const std::string& error);

  /// Whether the file could not be closed because HDF5 failed to write it;
  /// the process must then end with std::_Exit, past HDF5's own clean-up,
  /// which would fail on that file again.
  bool LeftOpen() const { return leftOpen_; }

 private:
  struct File;

  void AppendRow(const RefreshView& view, const Diagnostics& diagnostics);
  /// What the next flush writes as the checkpoint: where the chain stands,
  /// with the rows and refreshes counted so far.
  void MarkCheckpoint(const Chain& chain, bool pendingRow);
  /// Makes the columns' buffers; with create, their datasets too, else opens them.
  void PrepareColumns(const ModelParamsRecord& p, bool create);
  /// The file of a run continued: drops the rows and the end of the run
  /// after the checkpoint and counts the resumption.
  void ReopenRun(const ModelParamsRecord& p);
  void WriteBufferedRows();
  /// Writes the buffered rows and the checkpoint, and flushes the file.
  void Flush();
  /// Makes sure the file can grow by `bytes` before HDF5 writes there.
  void Reserve(uint64_t bytes) const;
  /// Flushes and closes the file; throws OutputError if that fails.
  void Close();
  /// Throws OutputError with what HDF5 says went wrong.
  [[noreturn]] void Fail(const H5::Exception& error) const;

  std::string path_;
  ProgramProfile profile_;
  DataFields fields_;
  int32_t every_;
  RefreshDiagnostics& diagnostics_;
  std::unique_ptr<File> file_;
  std::string initial_;
  std::string initialSha256_;
  int32_t compression_ = DefaultCompression;
  Checkpoint checkpoint_;  // what the next flush writes as the checkpoint
  bool resumed_ = false;
  // Which copies of the checkpoint the file holds whole since the last flush.
  bool checkpointWhole_ = false;
  bool spareWhole_ = false;
  bool leftOpen_ = false;
  // A continued run's file holds, after its rows, the row of a refresh that
  // was not kept: the last row of the run unless a later refresh comes.
  bool pendingRowInFile_ = false;

  int64_t refreshes_ = 0;    // refreshes seen, kept or not
  int64_t rowsWritten_ = 0;  // rows already in the file
  int32_t rowsBuffered_ = 0;
  int32_t bufferCapacity_ = 0;
  uint64_t unflushedRoom_ = 0;  // file space the rows written since the last flush may take
  std::chrono::steady_clock::time_point lastFlush_;
};
