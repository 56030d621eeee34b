#pragma once

#include <atomic>

/// A request to end one run early, read by its time loop at each refresh.
/// Whoever may end the run holds the token and requests the stop: a window
/// closed, a Python callback or Ctrl-C, the batch runner's signal handlers.
/// Requesting is safe from any thread; a stop once requested stays.
class StopToken {
 public:
  StopToken() = default;
  /// A token that also reads as requested once `signalled` is non-zero: the
  /// one atomic an async-signal-safe handler may set.
  explicit StopToken(const std::atomic<int>& signalled) : signalled_(&signalled) {}

  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  void Request() { requested_.store(true, std::memory_order_relaxed); }

  bool Requested() const {
    return requested_.load(std::memory_order_relaxed) ||
           (signalled_ != nullptr && signalled_->load(std::memory_order_relaxed) != 0);
  }

 private:
  std::atomic<bool> requested_{false};
  const std::atomic<int>* signalled_ = nullptr;
};
