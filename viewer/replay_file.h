#pragma once

#include <string>

#include "core/stop_token.h"
#include "store/data_file_reader.h"
#include "viewer/view_frame.h"

/// A data file opened for replay: its rows up to the last one flushed when
/// it was read (a run still writing it adds more; Reopen reads them).
class ReplayFile {
 public:
  /// Reads the file in a contained reader (see ReadRunRecordContained),
  /// which a stop requested of `stop` ends; without a token only its time
  /// limit does. Throws DataFileError.
  explicit ReplayFile(std::string path, const StopToken* stop = nullptr);

  /// Reads the file again; throws DataFileError, keeping what it read before.
  void Reopen();
  const std::string& Path() const { return path_; }
  const RunRecord& Record() const { return record_; }
  size_t Rows() const { return record_.Rows(); }
  /// Row `row` (0 <= row < Rows()) as the window shows it; the state is the
  /// file's final state on its last row of a run that ended, else empty.
  ViewFrame FrameAt(size_t row) const;
  /// Every row, for the space-time map and the time series.
  FrameHistory History() const;
  /// The row whose time is nearest to t.
  size_t RowAt(double t) const;

 private:
  std::string path_;
  const StopToken* stop_;
  StopToken never_;  // the stop of a file replayed without a token
  RunRecord record_;
};
