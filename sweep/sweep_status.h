#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stop_token.h"

/// A failed point and the first line of what its run said.
struct FailedPointNote {
  int64_t point = 0;
  std::string firstLine;
};

/// Where a sweep stands, from its folder alone: any run on it, here or on
/// other machines sharing the folder, counts.
struct SweepStatus {
  int64_t total = 0;
  int64_t done = 0;
  int64_t running = 0;     // claimed by a live run
  int64_t notStarted = 0;  // neither done, failed nor running
  int64_t toContinue = 0;  // of those, stopped or killed runs left to continue
  std::vector<FailedPointNote> failed;
  double pointsPerSecond = 0;  // over the latest finished points; 0 if unknown
  double secondsLeft = -1;     // while a run is active and the rate known; else -1

  bool AllDone() const { return done == total; }
};

/// Reads the sweep's plan and one listing of its points' and failures'
/// folders. Throws UsageError for a folder without a plan, or a plan whose
/// read the token stopped.
SweepStatus ReadSweepStatus(const std::string& folder, const StopToken& stop);

/// The status as `chainsim sweep status` prints it.
std::string StatusReport(const SweepStatus& status);
