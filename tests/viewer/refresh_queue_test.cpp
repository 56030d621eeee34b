// The hand-over of a run's refreshes from its thread to the window's.
#include "viewer/refresh_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr size_t Sites = 5;

/// Queues refresh `step` with every value derived from the step, so that a
/// refresh read while another is written into its place shows.
void PushStep(RefreshQueue& queue, int32_t step) {
  std::vector<double> probability(Sites, step + 0.25);
  std::vector<double> state(4 * Sites, step + 0.5);
  queue.Push(step, step * 0.01, 1.0, probability, state);
}

/// Takes what is queued, checking each refresh whole; the steps in order.
struct Taker {
  std::vector<int32_t> steps;
  std::vector<int32_t> newest;
  bool whole = true;

  size_t Take(RefreshQueue& queue) {
    return queue.TakeAll(
        [&](const RefreshCopy& refresh) {
          for (double p : refresh.probability) whole = whole && p == refresh.step + 0.25;
          for (double v : refresh.state) whole = whole && v == refresh.step + 0.5;
          whole = whole && refresh.probability.size() == Sites && refresh.t == refresh.step * 0.01;
          steps.push_back(refresh.step);
        },
        [&](const RefreshCopy& refresh) { newest.push_back(refresh.step); });
  }
};

std::vector<int32_t> Steps(int32_t count) {
  std::vector<int32_t> steps(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) steps[static_cast<size_t>(i)] = i;
  return steps;
}

TEST(RefreshQueue, HandsOverEveryRefreshOnceAndInOrderAcrossBlocks) {
  // Takings that end inside a block, on its last refresh, and after several.
  const int32_t block = static_cast<int32_t>(RefreshQueue::BlockRefreshes);
  const std::vector<int32_t> batches = {1, 3, block - 4, block, 1, 3 * block + 7, 0, block - 1};
  RefreshQueue queue;
  Taker taker;
  int32_t pushed = 0;
  for (int32_t batch : batches) {
    SCOPED_TRACE(batch);
    for (int32_t i = 0; i < batch; ++i) PushStep(queue, pushed++);
    EXPECT_EQ(taker.Take(queue), static_cast<size_t>(batch));
    if (batch > 0) {
      EXPECT_EQ(taker.newest.back(), pushed - 1);
    }
  }
  EXPECT_EQ(taker.steps, Steps(pushed));
  EXPECT_TRUE(taker.whole);
  EXPECT_EQ(taker.newest.size(), batches.size() - 1) << "newest told with nothing taken";
}

TEST(RefreshQueue, ATakerOnAnotherThreadSeesEveryRefreshWhole) {
  // Enough blocks that they are reused many times over while being read.
  const int32_t count = 200 * static_cast<int32_t>(RefreshQueue::BlockRefreshes);
  RefreshQueue queue;
  std::thread run([&] {
    for (int32_t step = 0; step < count; ++step) PushStep(queue, step);
  });
  Taker taker;
  while (taker.steps.size() < static_cast<size_t>(count)) {
    taker.Take(queue);
    std::this_thread::yield();
  }
  run.join();
  EXPECT_EQ(taker.Take(queue), 0u);
  EXPECT_EQ(taker.steps, Steps(count));
  EXPECT_TRUE(taker.whole);
}

}  // namespace
