#pragma once

#include <optional>
#include <string>

#include "run/run_observer.h"
#include "store/output_paths.h"

struct RunRequest;

/// The files of one run, claimed together before the run starts (see
/// OutputClaim): if one is refused, none of the others is left behind. The
/// data file and the records take the place of the files they replace at the
/// run's first refresh, the state file once it is complete.
class RunOutputs : public RunObserver {
 public:
  /// Throws OutputError naming the first file that cannot be claimed.
  explicit RunOutputs(const RunRequest& request);

  /// Where the data file is to be written.
  std::string DataPath() const { return data_ ? data_->writingPath() : std::string(); }
  /// The open descriptors of the records and the state file, -1 if none.
  int TakeRecordsDescriptor() { return records_ ? records_->TakeDescriptor() : -1; }
  int TakeStateDescriptor() { return state_ ? state_->TakeDescriptor() : -1; }

  /// The first refresh puts the data file and the records in place.
  void Refresh(const Chain& chain, const RefreshView& view) override;
  /// The files were completed: each takes its place. Throws OutputError.
  void PublishAll();

 private:
  std::optional<OutputClaim> data_;
  std::optional<OutputClaim> records_;
  std::optional<OutputClaim> state_;
};
