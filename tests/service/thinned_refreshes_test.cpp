// The one place that keeps one refresh in every `every`, and the last: what
// the data file and Python's run gather.
#include "service/thinned_refreshes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/small_model.h"

namespace {

/// What the rows' receiver was told, in its own terms.
struct Told : KeptRefreshes {
  std::vector<int32_t> kept;      // the steps of the refreshes kept
  std::vector<int64_t> seen;      // the count given with each, kept or passed
  std::vector<double> lastState;  // the last refresh's state, if it came at the end
  int32_t lastStep = -1;
  bool ended = false;

  void Kept(const Chain&, const RefreshView& view, int64_t count) override {
    kept.push_back(view.stepIndex);
    seen.push_back(count);
  }
  void Passed(const Chain&, const RefreshView&, int64_t count) override { seen.push_back(count); }
  void RunEnds(const Chain&, const LoopOutcome&, const RefreshView* last) override {
    ended = true;
    if (last == nullptr) return;
    lastStep = last->stepIndex;
    lastState.assign(last->state.begin(), last->state.end());
  }
};

TEST(ThinnedRefreshes, KeepsOneInEveryAndTheLastCountingOnFromARunContinued) {
  const struct {
    int64_t every;
    int64_t before;  // refreshes a continued run had seen
    int32_t refreshes;
    std::vector<int32_t> kept;
    int32_t last;  // the step of the last refresh if it was not kept, else -1
  } cases[] = {
      {1, 0, 4, {0, 1, 2, 3}, -1},
      {3, 0, 8, {0, 3, 6}, 7},
      {4, 0, 9, {0, 4, 8}, -1},
      {100, 0, 5, {0}, 4},
      {3, 5, 4, {1}, 3},  // seen 5, 6, 7, 8: the 7th of the whole run
                          // is kept
      {3, 0, 0, {}, -1},
  };
  Chain chain = SmallModel{}.Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "every " << c.every << " after " << c.before);
    Told told;
    ThinnedRefreshes thinned(told, c.every, c.before);
    thinned.RunStarts(chain);
    std::vector<double> state(chain.State().size());
    std::vector<double> probability(static_cast<size_t>(chain.Sites()));
    for (int32_t step = 0; step < c.refreshes; ++step) {
      state.assign(state.size(), step);
      thinned.Refresh(chain, {step, 0.1 * step, 1.0, false, probability, state});
    }
    // What the loop's arrays hold after the last refresh is not its state.
    state.assign(state.size(), -1.0);
    thinned.RunEnds(chain, LoopOutcome{});
    EXPECT_EQ(told.kept, c.kept);
    ASSERT_EQ(told.seen.size(), static_cast<size_t>(c.refreshes));
    for (int32_t i = 0; i < c.refreshes; ++i) EXPECT_EQ(told.seen[i], c.before + i + 1);
    EXPECT_TRUE(told.ended);
    EXPECT_EQ(told.lastStep, c.last);
    if (c.last >= 0) {
      EXPECT_EQ(told.lastState, std::vector<double>(state.size(), c.last));
    }
  }
}

}  // namespace
