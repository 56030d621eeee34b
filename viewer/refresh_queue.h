#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

/// One refresh as the run's thread left it: copied, nothing computed.
struct RefreshCopy {
  int32_t step = 0;
  double t = 0;
  double norm = 0;
  std::span<const double> probability;  // one per site
  std::span<const double> state;        // 4N values, row 4n + c
};

/// Every refresh of a run, handed from the run's thread to the window's in
/// blocks of BlockRefreshes. The run's thread only copies the values into
/// a block it reuses and publishes the count with one atomic store; the
/// mutex is taken once a block, to hand a full one over. The window's
/// thread reads the refreshes in place, so that it, not the run, pays for
/// whatever it makes of them.
class RefreshQueue {
 public:
  static constexpr size_t BlockRefreshes = 64;

  /// The run's thread.
  void Push(int32_t step, double t, double norm, std::span<const double> probability,
            std::span<const double> state);
  /// The window's thread: calls `each` with each refresh not taken yet,
  /// oldest first, then `newest` with the last of them; returns how many.
  /// A refresh is valid only during the call that gets it.
  template <typename Each, typename Newest>
  size_t TakeAll(Each each, Newest newest);

 private:
  struct Block {
    size_t sites = 0;
    std::vector<int32_t> step;
    std::vector<double> t, norm, probability, state;
    std::atomic<size_t> count{0};

    void Reset(size_t siteCount);
    RefreshCopy At(size_t i) const;
  };
  std::unique_ptr<Block> FreshBlock(size_t sites);
  void Recycle(std::deque<std::unique_ptr<Block>>& blocks);

  std::mutex mutex_;  // guards full_, free_ and the handing over of current_
  std::deque<std::unique_ptr<Block>> full_;
  std::vector<std::unique_ptr<Block>> free_;
  std::unique_ptr<Block> writing_;  // the run's thread's
  Block* current_ = nullptr;        // writing_, as the window's thread sees it under mutex_
  const Block* reading_ = nullptr;  // the window's thread's: the block it read last ...
  size_t readTo_ = 0;               // ... up to here
};

template <typename Each, typename Newest>
size_t RefreshQueue::TakeAll(Each each, Newest newest) {
  std::deque<std::unique_ptr<Block>> full;
  const Block* current = nullptr;
  {
    std::lock_guard lock(mutex_);
    full.swap(full_);
    current = current_;
  }
  size_t taken = 0;
  RefreshCopy last;
  const auto read = [&](const Block& block) {
    const size_t count = block.count.load(std::memory_order_acquire);
    for (size_t i = &block == reading_ ? readTo_ : 0; i < count; ++i, ++taken) {
      last = block.At(i);
      each(last);
    }
    reading_ = &block;
    readTo_ = count;
  };
  for (const auto& block : full) read(*block);
  if (current != nullptr) read(*current);
  if (taken > 0) newest(last);
  Recycle(full);
  return taken;
}
