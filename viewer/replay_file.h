#pragma once

#include <memory>
#include <string>

#include "core/stop_token.h"
#include "store/data_file_reader.h"
#include "viewer/view_frame.h"

class ContainedServer;

/// A data file opened for replay: its rows up to the last one flushed when
/// it was read (a run still writing it adds more; Reopen reads them). What
/// it holds is bounded by the map's cells, the time series and one row,
/// however large the file: the per-site rows are read one at a time, when
/// a row is shown.
class ReplayFile {
 public:
  /// Reads the file's series and map in a contained reader (see
  /// ReadReplayStartContained), which a stop requested of `stop` ends, as
  /// it ends the reads of rows; without a token only their time limits do.
  /// Throws DataFileError.
  explicit ReplayFile(std::string path, const StopToken* stop = nullptr);
  ~ReplayFile();

  /// Reads the file again; throws DataFileError, keeping what it read before.
  void Reopen();
  const std::string& Path() const { return path_; }
  /// The file's attributes, times, final state: no per-site rows and no
  /// series (History has them).
  const RunRecord& Record() const { return record_; }
  size_t Rows() const { return record_.Rows(); }
  /// Row `row` (0 <= row < Rows()) as the window shows it; the state is the
  /// file's final state on its last row of a run that ended, else empty.
  /// Reads the row from the file; throws DataFileError.
  ViewFrame FrameAt(size_t row);
  /// Every row, for the space-time map and the time series.
  const FrameHistory& History() const { return history_; }
  /// The row whose time is nearest to t.
  size_t RowAt(double t) const;

 private:
  std::string path_;
  const StopToken* stop_;
  StopToken never_;  // the stop of a file replayed without a token
  RunRecord record_;
  FrameHistory history_;
  std::unique_ptr<ContainedServer> rows_;
};
