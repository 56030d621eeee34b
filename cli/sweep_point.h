#pragma once

#include <cstdint>
#include <string>

#include "cli/batch_run.h"
#include "sweep/sweep_plan.h"

/// The runs of a sweep's points as run requests formed from the plan, which
/// was read and checked once: no command line is formed or parsed again.
class SweepPointRuns {
 public:
  /// Takes what every point shares; throws UsageError (an unknown profile,
  /// an initial state file that cannot be read, a bad CHAINSIM_VECTOR_CODE).
  explicit SweepPointRuns(const SweepPlan& plan);

  /// The request of a new run of the point writing its data to file.
  RunRequest NewRun(int64_t point, const std::string& file) const;
  /// The request that continues the stopped run in file from its checkpoint;
  /// throws UsageError for a file that holds none.
  RunRequest Continued(const std::string& file) const;

  /// Runs the point in this process as `chainsim run` would, its errors on
  /// standard error; returns the batch runner's exit status.
  int Run(int64_t point, const std::string& file, bool continued, const StopToken& stop) const;

 private:
  SweepPlan plan_;
  RunRequest shared_;  // the plan's fixed settings applied, no output yet
};
