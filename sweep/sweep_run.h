#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/stop_token.h"
#include "sweep/sweep_plan.h"

/// Runs one point of the plan in this process: a new run writing file, or,
/// if continued, the stopped run in file from its checkpoint, until the
/// worker's token is stopped (by the stop signal the sweep sends it).
/// Returns the batch runner's exit status (0 completed, 3 cut off, 128 + n
/// stopped by signal n, anything else failed), its messages on standard
/// error.
using PointRun = std::function<int(int64_t point, const std::string& file, bool continued,
                                   const StopToken& stop)>;
/// Makes the point runner of a plan once, before the workers start; throws
/// UsageError for a plan no point of which could run.
using PointRunMaker = std::function<PointRun(const SweepPlan& plan)>;

/// Which points a `sweep run` takes on, and how.
struct SweepRunOptions {
  int32_t jobs = 1;              // worker processes, each running one point at a time
  Shard shard;                   // the points with index mod K = I
  std::optional<int64_t> point;  // this point alone
  bool progress = false;         // draw the progress line on standard error
  PointRunMaker makeRun;
};

/// A test hook, read only by the workers: the point whose number this
/// environment variable holds crashes its worker (SIGSEGV) instead of
/// running, as a fault in the run would.
inline constexpr char CrashPointVariable[] = "CHAINSIM_TEST_CRASH_POINT";
/// A test hook, read only by the workers: the point whose number this
/// environment variable holds is stopped alone, as by a SIGTERM to its
/// worker that comes while the point's run starts.
inline constexpr char StopPointVariable[] = "CHAINSIM_TEST_STOP_POINT";

/// Runs the unfinished points of the plan in folder on `jobs` worker
/// processes, copies of this one that each run point after point, writing
/// DIR/points/NNNNNN.h5 under a temporary name that is renamed when the
/// point ends. A failing point is recorded in DIR/failed/NNNNNN.txt and the
/// others go on; a worker that a point crashes is replaced. A stop
/// requested of the token stops the workers' points and ends the sweep; a
/// stop signal caught meanwhile (the caller catches them, without
/// restarting the calls they interrupt) wakes its wait at once. Returns the
/// exit status: 0, 1 if a point failed, 128 + the signal after a stop of
/// the sweep or of a point alone (which a job array's task requeues on);
/// a stop asked of the token without a signal counts as SIGTERM's, a batch
/// system's stop.
int RunSweep(const std::string& folder, const SweepRunOptions& options, const StopToken& stop);

/// The places of a point's files in the sweep's folder.
std::string FinishedPointFile(const std::string& folder, int64_t point);
std::string RunningPointFile(const std::string& folder, int64_t point);
std::string FailedPointFile(const std::string& folder, int64_t point);
/// The lock file a run holds while it runs the point; gone when no run does.
std::string ClaimFile(const std::string& folder, int64_t point);

/// Reads DIR/sweep.json and checks it; throws UsageError, also when the
/// token stops the read of a large plan.
SweepPlan ReadPlan(const std::string& folder, const StopToken& stop);
