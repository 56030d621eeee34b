#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sweep/sweep_plan.h"

/// The batch runner's own entry, main's body: given it, a sweep runs each
/// point in a forked copy of this process, whose libraries are loaded
/// already, instead of starting the program anew (which costs most of a
/// short point's time in the dynamic linker).
using CommandEntry = int (*)(int argc, char** argv);

/// Which points a `sweep run` takes on, and how.
struct SweepRunOptions {
  int32_t jobs = 1;              // points run at once
  Shard shard;                   // the points with index mod K = I
  std::optional<int64_t> point;  // this point alone
  bool progress = false;         // draw the progress line on standard error
  CommandEntry entry = nullptr;  // null: each point starts this program anew
};

/// Runs the unfinished points of the plan in folder, each as a `chainsim run`
/// child writing DIR/points/NNNNNN.h5 under a temporary name that is renamed
/// when the point ends. A failing point is recorded in DIR/failed/NNNNNN.txt
/// and the others go on. SIGTERM, SIGINT and SIGHUP stop the children and
/// end the sweep. Returns the exit status: 0, 1 if a point failed, 128 +
/// the signal after a stop.
int RunSweep(const std::string& folder, const SweepRunOptions& options);

/// The places of a point's files in the sweep's folder.
std::string FinishedPointFile(const std::string& folder, int64_t point);
std::string RunningPointFile(const std::string& folder, int64_t point);
std::string FailedPointFile(const std::string& folder, int64_t point);
/// The lock file a run holds while it runs the point; gone when no run does.
std::string ClaimFile(const std::string& folder, int64_t point);

/// Reads DIR/sweep.json; throws UsageError.
SweepPlan ReadPlan(const std::string& folder);
