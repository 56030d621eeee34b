// The chain's one step driver and its snapshots: steps in pieces give the
// bits of steps one at a time, a fault leaves the chain at the step before
// it, a restored snapshot or a clone goes on to the bits of a chain that never
// stopped, and the pauses show the chain as after the step they follow.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/chain.h"
#include "core/float_env.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// Everything a chain shows is the same, bit for bit.
void ExpectSameChain(const Chain& a, const Chain& b) {
  EXPECT_TRUE(SameBits(a.State(), b.State()));
  EXPECT_TRUE(SameBits(a.Probabilities(), b.Probabilities()));
  EXPECT_EQ(a.Norm(), b.Norm());
  EXPECT_EQ(a.T(), b.T());
  EXPECT_EQ(a.Steps(), b.Steps());
}

// A chain is copied by Clone() alone; it moves as a value.
static_assert(!std::is_copy_constructible_v<Chain> && !std::is_copy_assignable_v<Chain>);
static_assert(std::is_nothrow_move_constructible_v<Chain>);

constexpr Precision BothArithmetics[] = {Precision::Exact, Precision::Double};

Chain RandomChain(Precision precision) {
  Chain chain = SmallModel{.N = 9, .wPrime = 0.3, .delta = 0.01, .precision = precision}.Make();
  FillRandomState(chain, 8);
  return chain;
}

/// A chain whose amplitudes grow by orders of magnitude a step until a step
/// overflows.
Chain GrowingChain(Precision precision) {
  Chain chain = SmallModel{.N = 2, .wPrime = -1e10, .precision = precision}.Make();
  SetStateValue(chain, 0, 1.0);
  SetStateValue(chain, 7, 1e-3);
  return chain;
}

/// Pauses every `every` steps; asks to end at `endAt` steps, and keeps what
/// the chain showed at each pause.
class EveryFew : public StepObserver {
 public:
  EveryFew(int64_t every, int64_t endAt) : every_(every), endAt_(endAt) {}
  int64_t NextPause(int64_t steps) const override { return (steps / every_ + 1) * every_; }
  bool Pause(const Chain& chain) override {
    seen.push_back(chain.Save());
    return chain.Steps() == endAt_;
  }
  std::vector<Snapshot> seen;

 private:
  int64_t every_;
  int64_t endAt_;
};

}  // namespace

TEST(ChainAdvance, InPiecesGivesTheBitsOfSingleStepsInBothArithmetics) {
  for (Precision precision : BothArithmetics) {
    SCOPED_TRACE(PrecisionName(precision));
    Chain one = RandomChain(precision);
    Chain many = one.Clone();
    for (int i = 0; i < 257; ++i) EXPECT_EQ(one.Advance(1).made, 1);
    for (int64_t count : {1, 0, -3, 200, 56}) many.Advance(count);
    ExpectSameChain(many, one);
    EXPECT_EQ(many.Steps(), 257);
    // The probabilities and the norm are those of the state the chain shows.
    EXPECT_EQ(std::vector<double>(one.Probabilities().begin(), one.Probabilities().end()),
              ProbabilitiesOf(one.State()));
  }
}

TEST(ChainAdvance, AFaultPutsTheChainBackToTheStepBeforeIt) {
  for (Precision precision : BothArithmetics) {
    SCOPED_TRACE(PrecisionName(precision));
    Chain single = GrowingChain(precision);
    Chain batch = single.Clone();
    Snapshot before;
    int64_t steps = 0;
    try {
      for (; steps < 100; ++steps) {
        before = single.Save();
        single.Advance(1);
      }
      FAIL() << "no fault in 100 steps";
    } catch (const FloatingPointFault& fault) {
      EXPECT_EQ(fault.fault(), "overflow");
      EXPECT_EQ(fault.t(), static_cast<double>(static_cast<long double>(0.01) + before.t));
    }
    ASSERT_GT(steps, 0) << "the fault should come after some whole steps";
    EXPECT_TRUE(SameBits(single.State(), before.state));
    EXPECT_EQ(single.T(), before.t);
    EXPECT_EQ(single.Norm(), before.norm);
    EXPECT_EQ(single.Steps(), steps);
    EXPECT_THROW(batch.Advance(100), FloatingPointFault);
    ExpectSameChain(batch, single);
  }
}

TEST(ChainAdvance, ARestoredSnapshotGoesOnToTheBitsOfAnUnbrokenChain) {
  for (Precision precision : BothArithmetics) {
    SCOPED_TRACE(PrecisionName(precision));
    Chain unbroken = RandomChain(precision);
    Chain first = unbroken.Clone();
    unbroken.Advance(300);
    first.Advance(123);
    // A chain at another step takes the snapshot over whole.
    Chain second = RandomChain(precision);
    second.Advance(7);
    second.Restore(first.Save());
    ExpectSameChain(second, first);
    second.Advance(177);
    ExpectSameChain(second, unbroken);
  }
}

TEST(ChainAdvance, RestoreRefusesAStateOfAnotherSize) {
  Chain chain = SmallModel{.N = 5}.Make();
  Snapshot other = SmallModel{.N = 6}.Make().Save();
  EXPECT_THROW(chain.Restore(other), std::invalid_argument);
  EXPECT_EQ(chain.State().size(), 20u);
}

TEST(ChainAdvance, PausesShowTheChainAsAfterTheirStepAndCanEndIt) {
  for (Precision precision : BothArithmetics) {
    SCOPED_TRACE(PrecisionName(precision));
    Chain chain = RandomChain(precision);
    const Chain start = chain.Clone();
    EveryFew observer(40, 120);
    const Advanced advanced = chain.Advance(1000, &observer, nullptr);
    EXPECT_TRUE(advanced.stopped);
    EXPECT_EQ(advanced.made, 120);
    ASSERT_EQ(observer.seen.size(), 3u);
    for (const Snapshot& seen : observer.seen) {
      Chain again = start.Clone();
      again.Advance(seen.steps);
      EXPECT_TRUE(SameBits(again.State(), seen.state)) << seen.steps;
      EXPECT_EQ(again.Norm(), seen.norm);
      EXPECT_EQ(again.T(), seen.t);
    }
  }
}

TEST(ChainAdvance, ACloneGoesOnToTheBitsOfItsOriginalInBothArithmetics) {
  struct Case {
    const char* name;
    int32_t N;
    int32_t ends;
  };
  // Every layout of the double path's columns: free ends, a short ring and
  // a ring long enough for the single pass with its halos.
  const Case cases[] = {
      {"free", 9, FreeEnds}, {"short ring", 12, PeriodicEnds}, {"long ring", 300, PeriodicEnds}};
  for (const Case& c : cases) {
    for (Precision precision : BothArithmetics) {
      SCOPED_TRACE(std::string(c.name) + ", " + PrecisionName(precision));
      ModelParamsRecord params =
          SmallModel{.N = c.N, .wPrime = 0.3, .delta = 0.01, .precision = precision}.Params();
      params.ends = c.ends;
      Chain unbroken(params, precision);
      FillRandomState(unbroken, 5);
      Chain original(params, precision);
      FillRandomState(original, 5);
      unbroken.Advance(500);
      original.Advance(200);
      // Several clones, each in memory of its own wherever it was given, so
      // that a copy that depends on where its arrays lie shows it.
      std::vector<Chain> clones;
      clones.reserve(4);
      for (int i = 0; i < 4; ++i) clones.push_back(original.Clone());
      for (const Chain& clone : clones) ExpectSameChain(clone, original);
      original.Advance(300);
      ExpectSameChain(original, unbroken);
      for (Chain& clone : clones) {
        clone.Advance(300);
        ExpectSameChain(clone, unbroken);
      }
    }
  }
}

TEST(ChainAdvance, AStopRequestedEndsItAtTheNextPauseOnly) {
  Chain chain = RandomChain(Precision::Double);
  StopToken stop;
  stop.Request();
  EveryFew observer(25, -1);
  EXPECT_EQ(chain.Advance(10, &observer, &stop).made, 10);
  EXPECT_TRUE(observer.seen.empty());
  const Advanced advanced = chain.Advance(100, &observer, &stop);
  EXPECT_TRUE(advanced.stopped);
  EXPECT_EQ(chain.Steps(), 25);
}
