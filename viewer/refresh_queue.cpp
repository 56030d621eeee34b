/*
 * Hands refreshes from the run's thread to the window's thread in blocks of BlockRefreshes slots.
 * Push fills the writing block in place, and hands it onto full_ under the mutex once its count
 * reaches BlockRefreshes. TakeAll then reads full_ and current_, and gives the blocks back through
 * Recycle to free_, from which FreshBlock reuses them. Each count is published with a release
 * store after its slot's values, so a reader that loads it with acquire sees every slot below it.
 */
#include "viewer/refresh_queue.h"

#include <algorithm>

void RefreshQueue::Block::Reset(size_t siteCount) {
  sites = siteCount;
  step.resize(BlockRefreshes);
  t.resize(BlockRefreshes);
  norm.resize(BlockRefreshes);
  // Slot i's values start at i * sites, and its state at i * 4 * sites.
  probability.resize(BlockRefreshes * sites);
  state.resize(BlockRefreshes * 4 * sites);
  count.store(0, std::memory_order_relaxed);
}

RefreshCopy RefreshQueue::Block::At(size_t i) const {
  RefreshCopy copy;
  copy.step = step[i];
  copy.t = t[i];
  copy.norm = norm[i];
  copy.probability = std::span(probability).subspan(i * sites, sites);
  copy.state = std::span(state).subspan(i * 4 * sites, 4 * sites);
  return copy;
}

void RefreshQueue::Push(int32_t step, double t, double norm, std::span<const double> probability,
                        std::span<const double> state) {
  const size_t sites = probability.size();
  // The first Push makes the block under the mutex, since TakeAll reads current_ under it.
  if (!writing_) {
    std::lock_guard lock(mutex_);
    writing_ = FreshBlock(sites);
    current_ = writing_.get();
  }
  Block& block = *writing_;
  const size_t i = block.count.load(std::memory_order_relaxed);
  block.step[i] = step;
  block.t[i] = t;
  block.norm[i] = norm;
  std::copy(probability.begin(), probability.end(), block.probability.begin() + i * sites);
  std::copy(state.begin(), state.end(), block.state.begin() + i * 4 * sites);
  block.count.store(i + 1, std::memory_order_release);
  // Only the push that fills the last slot, i = 63, takes the mutex.
  if (i + 1 < BlockRefreshes) return;
  std::lock_guard lock(mutex_);
  full_.push_back(std::move(writing_));
  writing_ = FreshBlock(sites);
  current_ = writing_.get();
}

// Called with mutex_ held, since free_ is shared with Recycle.
std::unique_ptr<RefreshQueue::Block> RefreshQueue::FreshBlock(size_t sites) {
  std::unique_ptr<Block> block;
  if (free_.empty()) {
    block = std::make_unique<Block>();
  } else {
    block = std::move(free_.back());
    free_.pop_back();
  }
  block->Reset(sites);
  return block;
}

void RefreshQueue::Recycle(std::deque<std::unique_ptr<Block>>& blocks) {
  if (blocks.empty()) return;
  std::lock_guard lock(mutex_);
  for (auto& block : blocks) {
    // Reused, it starts empty: it must not look read.
    if (block.get() == reading_) reading_ = nullptr;
    free_.push_back(std::move(block));
  }
}
