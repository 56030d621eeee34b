#include "run/run_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/chain_state.h"
#include "core/float_env.h"
#include "core/observables.h"
#include "core/vector_state.h"
#include "profiles/program_profile.h"
#include "run/run_sequence.h"
#include "tests/run/recording_front_end.h"
#include "tests/support/dirty_vector_state.h"
#include "tests/support/small_model.h"

namespace {

/// A two-site chain with a program's time settings: the cadence and the step
/// count depend only on those, and two sites run a million steps quickly.
void InstallTimingOf(const ProgramProfile& profile) {
  SmallModel{.N = 2, .h = profile.h, .Max_t = profile.Max_t, .refreshEvery = profile.refreshEvery}
      .Install();
  ChainState.stateTable[CurrentSlot][0] = std::sqrt(0.5);
  ChainState.stateTable[CurrentSlot][5] = std::sqrt(0.5);
}

/// Amplitudes that never move (no hopping, no coupling, no tilt), so the norm
/// stays exactly what the two sites are given.
void InstallFrozenNorm(double secondSiteAmplitude) {
  SmallModel{.N = 2, .eta = 0.0, .kappa = 0.0, .Max_t = 3}.Install();
  ChainState.stateTable[CurrentSlot][0] = 1.0;
  ChainState.stateTable[CurrentSlot][4] = secondSiteAmplitude;
}

/// The norm the loop sees for a frozen chain with this second amplitude.
double FrozenNorm(double secondSiteAmplitude) {
  ChainState.stateTable[NextSlot][0] = 1.0;
  ChainState.stateTable[NextSlot][4] = secondSiteAmplitude;
  return UpdateProbabilities();
}

/// The second amplitude for which the frozen norm is exactly `target`.
double AmplitudeForNorm(double target) {
  SmallModel{.N = 2}.Install();
  double amplitude = std::sqrt(target - 1.0);
  for (int i = 0; i < 100000 && FrozenNorm(amplitude) != target; ++i) {
    amplitude = std::nextafter(amplitude, FrozenNorm(amplitude) < target ? 1.0 : 0.0);
  }
  return amplitude;
}

}  // namespace

TEST(RunTimeLoop, CompleteRunsRefreshOnTheProgramsCadence) {
  struct Case {
    const ProgramProfile* profile;
    int32_t steps;
    size_t refreshes;
    int32_t lastRefresh;
    std::vector<int32_t> firstRefreshes;
  };
  const Case cases[] = {
      {&Chainsim101Profile, 999998, 19999, 999950, {0, 100, 150, 200}},
      {&Chainsim171Profile, 499998, 4999, 499900, {0, 200, 300, 400}},
      {&Chainsim201Profile, 499998, 9999, 499950, {0, 100, 150, 200}},
      {&Chainsim71Profile, 499998, 4999, 499900, {0, 200, 300, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->name);
    InstallTimingOf(*c.profile);
    RecordingFrontEnd frontEnd;
    LoopOutcome outcome;
    EXPECT_EQ(RunTimeLoop(c.profile->h, frontEnd, &outcome), 1);
    EXPECT_EQ(outcome.stepsMade, c.steps);
    EXPECT_EQ(outcome.end, LoopEnd::Completed);
    ASSERT_EQ(frontEnd.refreshes.size(), c.refreshes);
    EXPECT_EQ(frontEnd.refreshes.back().stepIndex, c.lastRefresh);
    for (size_t i = 0; i < c.firstRefreshes.size(); ++i) {
      EXPECT_EQ(frontEnd.refreshes[i].stepIndex, c.firstRefreshes[i]);
    }
    EXPECT_EQ(frontEnd.finalDrawings, 1);
    EXPECT_EQ(frontEnd.cutOffs, 0);
    EXPECT_NEAR(ChainState.t, c.steps * c.profile->h, 1e-6);
  }
}

TEST(RunTimeLoop, ARefreshShowsTheNewTimeAndRunsItsStepsInOrder) {
  InstallTimingOf(Chainsim101Profile);
  RecordingFrontEnd frontEnd;
  RunTimeLoop(0.01, frontEnd, nullptr, 101);
  ASSERT_EQ(frontEnd.refreshes.size(), 2u);
  EXPECT_EQ(frontEnd.shownTimes[0], 0.01);
  EXPECT_EQ(frontEnd.refreshes[0].t, 0.01);
  EXPECT_DOUBLE_EQ(frontEnd.refreshes[1].t, 1.01);
  const std::vector<std::string> refresh = {"ShowSimulatedTime", "DrawRefresh", "ShowElapsedTime",
                                            "ProcessPendingEvents"};
  std::vector<std::string> expected = refresh;
  expected.insert(expected.end(), refresh.begin(), refresh.end());
  expected.push_back("DrawFinalProfile");
  EXPECT_EQ(frontEnd.calls, expected);
}

TEST(RunTimeLoop, AStopEndsTheLoopAfterTheStepOfItsRefresh) {
  struct Case {
    size_t stopAtRefresh;
    int32_t stepsMade;
  };
  for (const Case& c : {Case{0, 1}, Case{2, 151}}) {
    InstallTimingOf(Chainsim101Profile);
    RecordingFrontEnd frontEnd;
    frontEnd.onEvents = [&](size_t refresh) {
      if (refresh == c.stopAtRefresh) stopRequested = 1;
    };
    LoopOutcome outcome;
    EXPECT_EQ(RunTimeLoop(0.01, frontEnd, &outcome), 1);
    EXPECT_EQ(outcome.end, LoopEnd::Stopped);
    EXPECT_EQ(outcome.stepsMade, c.stepsMade);
    EXPECT_EQ(frontEnd.refreshes.size(), c.stopAtRefresh + 1);
    EXPECT_EQ(frontEnd.finalDrawings, 1);
    // The stopping step was committed.
    EXPECT_EQ(std::memcmp(ChainState.stateTable[0], ChainState.stateTable[1], 8 * sizeof(double)),
              0);
  }
}

TEST(RunTimeLoop, AStopRequestedBeforeTheLoopActsAtTheFirstRefresh) {
  InstallTimingOf(Chainsim71Profile);
  stopRequested = 1;
  RecordingFrontEnd frontEnd;
  LoopOutcome outcome;
  RunTimeLoop(0.01, frontEnd, &outcome);
  EXPECT_EQ(outcome.stepsMade, 1);
  EXPECT_EQ(frontEnd.refreshes.size(), 1u);
}

TEST(RunTimeLoop, TheCutOffNeedsANormStrictlyAboveTheLimit) {
  const double atLimit = AmplitudeForNorm(NormCutOff);
  const double aboveLimit = AmplitudeForNorm(std::nextafter(NormCutOff, 2.0));
  struct Case {
    double amplitude;
    LoopEnd end;
    int32_t stepsMade;
  };
  for (const Case& c :
       {Case{atLimit, LoopEnd::Completed, 298}, Case{aboveLimit, LoopEnd::CutOff, 1}}) {
    InstallFrozenNorm(c.amplitude);
    RecordingFrontEnd frontEnd;
    LoopOutcome outcome;
    EXPECT_EQ(RunTimeLoop(0.01, frontEnd, &outcome), 1);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.stepsMade, c.stepsMade);
    EXPECT_EQ(frontEnd.cutOffs, c.end == LoopEnd::CutOff ? 1 : 0);
    EXPECT_EQ(frontEnd.finalDrawings, 1);
  }
}

TEST(RunTimeLoop, TheCutOffRefreshStillDrawsShowsTheTimeAndProcessesEvents) {
  InstallFrozenNorm(AmplitudeForNorm(1.5));
  RecordingFrontEnd frontEnd;
  RunTimeLoop(0.01, frontEnd);
  const std::vector<std::string> expected = {"ShowSimulatedTime",    "MarkCutOff",
                                             "DrawRefresh",          "ShowElapsedTime",
                                             "ProcessPendingEvents", "DrawFinalProfile"};
  EXPECT_EQ(frontEnd.calls, expected);
  EXPECT_GT(frontEnd.refreshes[0].SumBi2, NormCutOff);
}

TEST(RunTimeLoop, AFloatingPointFaultEndsTheRunNamingFaultAndTime) {
  struct Case {
    double u;
    double v;
    double wPrime;
    const char* fault;
  };
  const Case cases[] = {
      {0.0, 1e300, -1e10, "overflow"},                 // dV/dt beyond double range
      {INFINITY, INFINITY, 1.0, "invalid operation"},  // -inf - inf
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SmallModel{.N = 2, .wPrime = c.wPrime, .Max_t = 1}.Install();
    ChainState.stateTable[CurrentSlot][6] = c.u;
    ChainState.stateTable[CurrentSlot][7] = c.v;
    RecordingFrontEnd frontEnd;
    try {
      RunTimeLoop(0.01, frontEnd);
      ADD_FAILURE() << "no fault raised";
    } catch (const FloatingPointFault& fault) {
      EXPECT_EQ(fault.fault(), c.fault);
      EXPECT_EQ(fault.t(), 0.01);
      EXPECT_NE(std::string(fault.what()).find(c.fault), std::string::npos);
    }
    EXPECT_TRUE(frontEnd.refreshes.empty());
  }
}

TEST(RunTimeLoop, StepsRunWithTheUpperVectorHalvesUnused) {
  if (!CanReadVectorStateInUse()) GTEST_SKIP() << "the processor does not report XINUSE";
  DirtyUpperVectorHalves();
  if (!UpperVectorHalvesInUse()) GTEST_SKIP() << "the processor does not track the upper halves";

  // The front end leaves them in use at every refresh, as a window's drawing
  // may; each refresh notes what the steps before it ran with.
  struct VectorCodeFrontEnd : RecordingFrontEnd {
    std::vector<bool> inUseAtRefresh;
    void ShowSimulatedTime(double t) override {
      inUseAtRefresh.push_back(UpperVectorHalvesInUse());
      RecordingFrontEnd::ShowSimulatedTime(t);
    }
  } frontEnd;
  frontEnd.onEvents = [](size_t) { DirtyUpperVectorHalves(); };
  SmallModel{.N = 2, .Max_t = 2, .refreshEvery = 20}.Install();
  DirtyUpperVectorHalves();
  RunTimeLoop(0.01, frontEnd);

  ASSERT_EQ(frontEnd.inUseAtRefresh.size(), 9u);  // steps 0, 40, 60, ..., 180
  for (size_t i = 0; i < frontEnd.inUseAtRefresh.size(); ++i) {
    EXPECT_FALSE(frontEnd.inUseAtRefresh[i]) << "refresh " << i;
  }
}

TEST(PerformRun, PreparesTheRunInTheWindowsOrder) {
  SmallModel{}.Install();
  RecordingFrontEnd frontEnd;
  stopRequested = 1;  // cleared by the run before the loop
  const LoopOutcome outcome = PerformRun(Chainsim71Profile, frontEnd, 1);
  EXPECT_EQ(outcome.stepsMade, 1);
  const std::vector<std::string> expected = {
      "SetUpWindow",          "ShowMaxTimeCaption", "SetUpChartPanels",
      "ShowParameterCaption", "ScaleProfileAxes",   "DrawReferenceProfiles",
      "WriteParameterReport", "ShowElapsedTime",    "DrawStartProfiles",
      "ShowSimulatedTime",    "DrawRefresh",        "ShowElapsedTime",
      "ProcessPendingEvents", "DrawFinalProfile"};
  EXPECT_EQ(frontEnd.calls, expected);
  EXPECT_EQ(ModelParams.N, 71);
  EXPECT_EQ(ModelParams.Nt, 499999);
}
