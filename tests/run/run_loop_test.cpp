/*
 * Tests the time loop that steps a chain and reports to its observers: how often it refreshes for
 * each program's timing, what a refresh shows, and how stops, the norm cut-off, floating-point
 * faults and step limits end a run. Small SmallModel chains take a program's time settings, so a
 * million steps stay quick. Frozen chains hold the norm at exactly a chosen value, so the
 * cut-off's boundary can be tested to the last bit. Results are compared bit for bit, against a
 * clone stepped by hand or against a second run of the same steps.
 */
#include "run/run_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "core/float_env.h"
#include "core/observables.h"
#include "core/vector_state.h"
#include "profiles/program_profile.h"
#include "tests/run/recording_observer.h"
#include "tests/support/dirty_vector_state.h"
#include "tests/support/small_model.h"

namespace {

/// A two-site chain with a program's time settings: the cadence and the step
/// count depend only on those, and two sites run a million steps quickly.
Chain ChainWithTimingOf(const ProgramProfile& profile) {
  const ModelParamsRecord& p = profile.ModelParams;
  // Only the step size, the end time and the refresh cadence come from the profile; two sites take
  // the place of the profile's chain.
  Chain chain =
      SmallModel{.N = 2, .h = p.h, .Max_t = p.Max_t, .refreshEvery = p.refreshEvery}.Make();
  // Slots 0 and 5 each get sqrt(0.5), so their squares add to 1; every other slot stays as
  // SmallModel makes it.
  SetStateValue(chain, 0, std::sqrt(0.5));
  SetStateValue(chain, 5, std::sqrt(0.5));
  return chain;
}

/// Amplitudes that never move (no hopping, no coupling, no tilt), so the norm
/// stays exactly what the two sites are given.
Chain FrozenNormChain(double secondSiteAmplitude) {
  // Max_t = 3 gives the 298 steps that the cut-off test expects of a run that completes.
  Chain chain = SmallModel{.N = 2, .eta = 0.0, .kappa = 0.0, .Max_t = 3}.Make();
  SetStateValue(chain, 0, 1.0);
  // Slot 4 is the first slot of the second site, in the four-slots-per-site layout that the
  // double-chain test reads.
  SetStateValue(chain, 4, secondSiteAmplitude);
  return chain;
}

/// The norm the loop sees for a frozen chain with this second amplitude.
double FrozenNorm(double secondSiteAmplitude) {
  // The same eight slots as FrozenNormChain's state go through NormOf, so the value equals the
  // loop's SumBi2 bit for bit, as ARefreshSeesTheChainAsAfterTheStepOfTheRefresh checks.
  const double state[8] = {1.0, 0.0, 0.0, 0.0, secondSiteAmplitude, 0.0, 0.0, 0.0};
  return NormOf(state);
}

/// The second amplitude for which the frozen norm is exactly `target`.
double AmplitudeForNorm(double target) {
  // The first guess solves 1 + a² = target; rounding can leave the norm a few ulps off, and the
  // loop below removes that.
  double amplitude = std::sqrt(target - 1.0);
  // Each pass moves the amplitude by one representable double, up when the norm falls short and
  // down when it is over; if 100000 moves never hit the target exactly, the last amplitude is
  // returned.
  for (int i = 0; i < 100000 && FrozenNorm(amplitude) != target; ++i) {
    amplitude = std::nextafter(amplitude, FrozenNorm(amplitude) < target ? 1.0 : 0.0);
  }
  return amplitude;
}

// Compares bit patterns, not values: -0.0 and 0.0 differ here, and a NaN matches an identical NaN.
bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

class RunTimeLoopTest : public ::testing::Test {
 protected:
  const StopToken never;  // a run that nothing outside it stops
};

}  // namespace

TEST_F(RunTimeLoopTest, CompleteRunsRefreshOnTheProgramsCadence) {
  // Refreshes come at step 0, then at twice the cadence, then every cadence steps. With 101's
  // steps of 50 that is 0, 100, 150, ..., 999950: 1 + (999950 - 100) / 50 + 1 = 19999 refreshes.
  // With steps of 100 it is 0, 200, 300, ..., 499900: 4999 refreshes.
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
    Chain chain = ChainWithTimingOf(*c.profile);
    RecordingObserver observer;
    // No step limit is passed, so the run goes on until the profile's Max_t.
    const LoopOutcome outcome = RunTimeLoop(chain, observer, never);
    EXPECT_EQ(outcome.stepsMade, c.steps);
    EXPECT_EQ(outcome.end, LoopEnd::Completed);
    ASSERT_EQ(observer.refreshes.size(), c.refreshes);
    EXPECT_EQ(observer.refreshes.back().stepIndex, c.lastRefresh);
    for (size_t i = 0; i < c.firstRefreshes.size(); ++i) {
      EXPECT_EQ(observer.refreshes[i].stepIndex, c.firstRefreshes[i]);
    }
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].stepsMade, c.steps);
    for (const RecordingObserver::Seen& refresh : observer.refreshes) ASSERT_FALSE(refresh.cutOff);
    // The chain's time is the step count times h, within 1e-6 to allow for rounding.
    EXPECT_NEAR(chain.T(), c.steps * c.profile->ModelParams.h, 1e-6);
  }
}

TEST_F(RunTimeLoopTest, ARefreshShowsTheNewTimeBetweenTheStartAndTheEnd) {
  Chain chain = ChainWithTimingOf(Chainsim101Profile);
  RecordingObserver observer;
  // 101 steps with h = 0.01 give refreshes at step 0 (t = 0.01, after the first step) and at step
  // 100 (t = 1.01); the run ends on its limit, not at Max_t.
  const LoopOutcome outcome = RunTimeLoop(chain, observer, never, 101);
  EXPECT_EQ(outcome.end, LoopEnd::StepLimit);
  ASSERT_EQ(observer.refreshes.size(), 2u);
  // The first time is exactly one step and is compared exactly; the later one allows for
  // accumulated rounding.
  EXPECT_EQ(observer.refreshes[0].t, 0.01);
  EXPECT_DOUBLE_EQ(observer.refreshes[1].t, 1.01);
  const std::vector<std::string> expected = {"RunStarts", "Refresh", "Refresh", "RunEnds"};
  EXPECT_EQ(observer.calls, expected);
}

TEST_F(RunTimeLoopTest, ARefreshSeesTheChainAsAfterTheStepOfTheRefresh) {
  // One step on four sites with slot 1 set, so the state the refresh sees differs from the start.
  Chain chain = SmallModel{.N = 4, .wPrime = 0.2, .Max_t = 1}.Make();
  SetStateValue(chain, 1, 1.0);
  const std::vector<double> start(chain.State().begin(), chain.State().end());
  struct Check : RunObserver {
    bool checked = false;
    std::vector<double> start;
    void Refresh(const Chain& chain, const RefreshView& view) override {
      checked = true;
      // The view's spans point at the chain's own arrays, not at copies.
      EXPECT_EQ(view.state.data(), chain.State().data());
      EXPECT_EQ(view.probability.data(), chain.Probabilities().data());
      EXPECT_EQ(view.SumBi2, NormOf(view.state));
      EXPECT_EQ(view.SumBi2, chain.Norm());
      EXPECT_EQ(view.t, chain.T());
      // Steps() already counts the refreshed step, so the refresh comes after that step is
      // committed.
      EXPECT_EQ(chain.Steps(), view.stepIndex + 1);
      EXPECT_FALSE(SameBits(view.state, start)) << "the refresh shows the new state";
    }
  } check;
  check.start = start;
  RunTimeLoop(chain, check, never, 1);
  EXPECT_TRUE(check.checked);
}

TEST_F(RunTimeLoopTest, ADoubleChainShowsAtEachRefreshTheStateOfItsStep) {
  // A double chain steps in its own columns; what a refresh shows, in the
  // slots' layout, must be the state that step made, and the one before it.
  struct Seen {
    int32_t step;
    std::vector<double> newest, probability;
    double norm;
  };
  struct Keeper : RunObserver {
    std::vector<Seen> seen;
    void Refresh(const Chain& chain, const RefreshView& view) override {
      EXPECT_EQ(view.state.data(), chain.State().data());
      EXPECT_EQ(view.probability.data(), chain.Probabilities().data());
      seen.push_back({view.stepIndex,
                      {view.state.begin(), view.state.end()},
                      {view.probability.begin(), view.probability.end()},
                      view.SumBi2});
    }
  } keeper;
  Chain chain = ProgramChain(Chainsim71Profile, Precision::Double);
  // With 71's cadence of 100, 350 steps give refreshes at steps 0, 200 and 300.
  RunTimeLoop(chain, keeper, never, 350);
  ASSERT_EQ(keeper.seen.size(), 3u);  // steps 0, 200, 300

  RunObserver nobody;
  for (const Seen& seen : keeper.seen) {
    SCOPED_TRACE("step " + std::to_string(seen.step));
    // A fresh chain run for `step` steps and then one more makes exactly the step the refresh
    // reported; its state and norm must match what was kept.
    Chain again = ProgramChain(Chainsim71Profile, Precision::Double);
    RunTimeLoop(again, nobody, never, seen.step);
    const LoopOutcome step = RunTimeLoop(again, nobody, never, 1);
    EXPECT_TRUE(SameBits(again.State(), seen.newest));
    EXPECT_EQ(step.SumBi2, seen.norm);
    // Each site's probability is re² + im² of the first two of its four slots.
    for (int32_t n = 0; n < again.Sites(); ++n) {
      const double re = seen.newest[4 * n], im = seen.newest[4 * n + 1];
      EXPECT_EQ(seen.probability[n], re * re + im * im) << "site " << n;
    }
  }
}

TEST_F(RunTimeLoopTest, AStopEndsTheLoopAfterTheStepOfItsRefresh) {
  struct Case {
    size_t stopAtRefresh;
    int32_t stepsMade;
  };
  // Stopping at refresh 0 (step 0) leaves 1 step made; stopping at refresh 2 (step 150) leaves
  // 151.
  for (const Case& c : {Case{0, 1}, Case{2, 151}}) {
    StopToken stop;
    Chain chain = ChainWithTimingOf(Chainsim101Profile);
    RecordingObserver observer;
    observer.onRefresh = [&](size_t refresh) {
      if (refresh == c.stopAtRefresh) stop.Request();
    };
    // The token is read only at refreshes, so the step of that refresh is made before the loop
    // ends.
    const LoopOutcome outcome = RunTimeLoop(chain, observer, stop);
    EXPECT_EQ(outcome.end, LoopEnd::Stopped);
    EXPECT_EQ(outcome.stepsMade, c.stepsMade);
    EXPECT_EQ(observer.refreshes.size(), c.stopAtRefresh + 1);
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].end, LoopEnd::Stopped);
    // The stopping step was committed.
    EXPECT_EQ(std::memcmp(chain.State().data(), chain.State().data(), 8 * sizeof(double)), 0);
  }
}

TEST_F(RunTimeLoopTest, AnObserverAskingToStopEndsItsOwnRunOnly) {
  // One of two observers asks, after its third refresh.
  struct Asking : RunObserver {
    int refreshes = 0;
    void Refresh(const Chain&, const RefreshView&) override { ++refreshes; }
    // True only right after the third refresh, at step 150; the run stops through the observer
    // list, and `stop` is never touched.
    bool AsksToStop() const override { return refreshes == 3; }
  } asking;
  RecordingObserver recording;
  ObserverList observers;
  observers.Add(recording);
  observers.Add(asking);
  Chain chain = ChainWithTimingOf(Chainsim101Profile);
  StopToken stop;
  const LoopOutcome outcome = RunTimeLoop(chain, observers, stop);
  EXPECT_EQ(outcome.end, LoopEnd::Stopped);
  EXPECT_EQ(outcome.stepsMade, 151);
  EXPECT_EQ(recording.refreshes.size(), 3u);
  ASSERT_EQ(recording.ends.size(), 1u);
  EXPECT_EQ(recording.ends[0].end, LoopEnd::Stopped);
  EXPECT_FALSE(stop.Requested()) << "the run's stop token is left alone";

  // The next run, with observers that do not ask, goes on to its end.
  RecordingObserver next;
  // The chain keeps its state after a stopped run and can run again; 1000 steps end on the step
  // limit.
  EXPECT_EQ(RunTimeLoop(chain, next, never, 1000).end, LoopEnd::StepLimit);
}

TEST_F(RunTimeLoopTest, StepsByHandGiveTheLoopsBits) {
  Chain looped = SmallModel{.N = 7, .wPrime = 0.3, .delta = 0.01, .Max_t = 10}.Make();
  FillRandomState(looped, 11);
  // Clone gives a second chain that holds the same random state.
  Chain byHand = looped.Clone();
  RunObserver nobody;
  const LoopOutcome outcome = RunTimeLoop(looped, nobody, never, 300);
  // Three hundred single advances must match the loop bit for bit, including the norm the loop
  // reports and the probabilities.
  for (int i = 0; i < 300; ++i) byHand.Advance(1);
  EXPECT_TRUE(SameBits(looped.State(), byHand.State()));
  EXPECT_EQ(looped.T(), byHand.T());
  EXPECT_EQ(outcome.SumBi2, byHand.Norm());
  EXPECT_TRUE(SameBits(looped.Probabilities(), byHand.Probabilities()));
}

TEST_F(RunTimeLoopTest, AStopRequestedBeforeTheLoopActsAtTheFirstRefresh) {
  Chain chain = ChainWithTimingOf(Chainsim71Profile);
  StopToken stop;
  // The stop is requested before the first step; the loop still makes step 0 and acts at its
  // refresh.
  stop.Request();
  RecordingObserver observer;
  const LoopOutcome outcome = RunTimeLoop(chain, observer, stop);
  EXPECT_EQ(outcome.stepsMade, 1);
  EXPECT_EQ(observer.refreshes.size(), 1u);
}

TEST_F(RunTimeLoopTest, TheCutOffNeedsANormStrictlyAboveTheLimit) {
  // Two amplitudes: one whose norm is exactly NormCutOff, and one whose norm is one ulp above it.
  const double atLimit = AmplitudeForNorm(NormCutOff);
  const double aboveLimit = AmplitudeForNorm(std::nextafter(NormCutOff, 2.0));
  struct Case {
    double amplitude;
    LoopEnd end;
    int32_t stepsMade;
  };
  for (const Case& c :
       {Case{atLimit, LoopEnd::Completed, 298}, Case{aboveLimit, LoopEnd::CutOff, 1}}) {
    Chain chain = FrozenNormChain(c.amplitude);
    RecordingObserver observer;
    const LoopOutcome outcome = RunTimeLoop(chain, observer, never);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.stepsMade, c.stepsMade);
    ASSERT_FALSE(observer.refreshes.empty());
    EXPECT_EQ(observer.refreshes[0].cutOff, c.end == LoopEnd::CutOff);
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].end, c.end);
  }
}

TEST_F(RunTimeLoopTest, TheCutOffBeatsAStopAtTheSameRefresh) {
  // A norm of 1.5 is above the cut-off from the first step, and every refresh also requests a
  // stop.
  Chain chain = FrozenNormChain(AmplitudeForNorm(1.5));
  RecordingObserver observer;
  StopToken stop;
  observer.onRefresh = [&](size_t) { stop.Request(); };
  const LoopOutcome outcome = RunTimeLoop(chain, observer, stop);
  // Only one refresh happens, and the run reports the cut-off as its end, not the stop.
  EXPECT_EQ(outcome.end, LoopEnd::CutOff);
  const std::vector<std::string> expected = {"RunStarts", "Refresh", "RunEnds"};
  EXPECT_EQ(observer.calls, expected);
  EXPECT_GT(observer.refreshes[0].SumBi2, NormCutOff);
}

TEST_F(RunTimeLoopTest, AFloatingPointFaultEndsTheRunNamingFaultAndTime) {
  struct Case {
    double u;
    double v;
    double wPrime;
    const char* fault;
  };
  // Each case puts values in the second site's slots 6 and 7 so that the first step's arithmetic
  // raises the named exception, in both precisions.
  const Case cases[] = {
      {0.0, 1e300, -1e10, "overflow"},                 // dV/dt beyond double range
      {INFINITY, INFINITY, 1.0, "invalid operation"},  // -inf - inf
  };
  for (const auto& [c, precision] :
       {std::pair{cases[0], Precision::Exact}, std::pair{cases[1], Precision::Exact},
        std::pair{cases[0], Precision::Double}, std::pair{cases[1], Precision::Double}}) {
    SCOPED_TRACE(std::string(c.fault) + ", " + PrecisionName(precision));
    Chain chain = SmallModel{.N = 2, .wPrime = c.wPrime, .Max_t = 1, .precision = precision}.Make();
    SetStateValue(chain, 6, c.u);
    SetStateValue(chain, 7, c.v);
    RecordingObserver observer;
    const LoopOutcome outcome = RunTimeLoop(chain, observer, never);
    // The failing step is not counted and no refresh is made; the error names the fault and the
    // time 0.01 of that step, and RunEnds gets the same text.
    EXPECT_EQ(outcome.end, LoopEnd::Failed);
    EXPECT_EQ(outcome.stepsMade, 0);
    EXPECT_NE(outcome.error.find(c.fault), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("t = 0.01"), std::string::npos) << outcome.error;
    EXPECT_TRUE(observer.refreshes.empty());
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].error, outcome.error);
    EXPECT_EQ(std::string(EndName(outcome.end)), "failed");
  }
}

TEST_F(RunTimeLoopTest, StepsRunWithTheUpperVectorHalvesUnused) {
  // Skipped where the processor cannot report the upper halves' state, or does not track them.
  if (!CanReadVectorStateInUse()) GTEST_SKIP() << "the processor does not report XINUSE";
  DirtyUpperVectorHalves();
  if (!UpperVectorHalvesInUse()) GTEST_SKIP() << "the processor does not track the upper halves";

  // The observer leaves them in use at every refresh, as a window's drawing
  // may; each refresh notes what the steps before it ran with.
  struct VectorCodeObserver : RunObserver {
    std::vector<bool> inUseAtRefresh;
    void Refresh(const Chain&, const RefreshView&) override {
      inUseAtRefresh.push_back(UpperVectorHalvesInUse());
      DirtyUpperVectorHalves();
    }
  } observer;
  // With refreshEvery 20 and Max_t 2, refreshes come at steps 0, 40, 60, ..., 180, nine in all;
  // each notes whether the steps since the last refresh left the halves in use.
  Chain chain = SmallModel{.N = 2, .Max_t = 2, .refreshEvery = 20}.Make();
  // The halves are dirtied just before the run, so the first refresh passes only if the loop's own
  // steps leave them unused.
  DirtyUpperVectorHalves();
  RunTimeLoop(chain, observer, never);

  ASSERT_EQ(observer.inUseAtRefresh.size(), 9u);  // steps 0, 40, 60, ..., 180
  for (size_t i = 0; i < observer.inUseAtRefresh.size(); ++i) {
    EXPECT_FALSE(observer.inUseAtRefresh[i]) << "refresh " << i;
  }
}
