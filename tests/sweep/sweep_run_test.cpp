// A sweep and its collect stopped by a token, as a front end that is no
// command line stops them: no signal is raised.
#include "sweep/sweep_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "profiles/run_settings.h"
#include "sweep/sweep_collect.h"
#include "tests/support/process.h"

namespace {

/// Six points; the plan's physics is never run here.
void WritePlan(const std::string& folder) {
  SweepPlan plan;
  plan.profile = "chainsim71";
  plan.fixed = {"Max_t=5"};
  plan.varied = {{"eta", {"0.5", "1"}}, {"kappa", {"1", "2", "3"}}};
  plan.version = "test";
  std::ofstream(folder + "/sweep.json") << PlanToJson(plan);
}

/// Point 0 completes at once; every other point writes its file and then
/// holds until its worker is stopped, as a run held by a gate does.
PointRun HeldPoints(const SweepPlan&) {
  return [](int64_t point, const std::string& file, bool, const StopToken& stop) {
    std::ofstream(file).close();
    if (point == 0) return 0;
    while (!stop.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 128 + stop.Signal();
  };
}

}  // namespace

TEST(RunSweep, ATokenStopsTheRunningPointAndLeavesTheRestForLater) {
  const TempFolder folder;
  WritePlan(folder.path());
  SweepRunOptions options;
  options.jobs = 1;
  options.makeRun = HeldPoints;
  StopToken stop;
  // Made before the sweep forks its worker: the thread that asks for the
  // stop then only looks at files, and allocates nothing while it forks.
  const std::string finished = FinishedPointFile(folder.path(), 0);
  const std::string running = RunningPointFile(folder.path(), 1);
  std::thread stopper([&] {
    while (access(finished.c_str(), F_OK) != 0 || access(running.c_str(), F_OK) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.Request();
  });
  testing::internal::CaptureStdout();
  const int status = RunSweep(folder.path(), options, stop);
  const std::string said = testing::internal::GetCapturedStdout();
  stopper.join();

  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(said, "points: 1 done, 0 failed, 1 stopped (run again to continue); stopped\n");
  EXPECT_TRUE(FileExists(finished));
  // The stopped point's file stays, to be continued; it did not fail.
  EXPECT_TRUE(FileExists(running));
  EXPECT_FALSE(FileExists(FinishedPointFile(folder.path(), 1)));
  EXPECT_FALSE(FileExists(FailedPointFile(folder.path(), 1)));
  for (int64_t point = 2; point < 6; ++point) {
    SCOPED_TRACE(point);
    EXPECT_FALSE(FileExists(RunningPointFile(folder.path(), point)));
    EXPECT_FALSE(FileExists(FinishedPointFile(folder.path(), point)));
  }
}

TEST(CollectSweep, AStoppedTokenEndsTheCollectBeforeAnyPointIsRead) {
  const TempFolder folder;
  WritePlan(folder.path());
  StopToken stop;
  stop.Request();
  try {
    CollectSweep(folder.path(), stop);
    ADD_FAILURE() << "a stopped collect went on";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()),
              folder.path() + "/sweep.json: stopped while reading the plan");
  }
}
