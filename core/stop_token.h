#pragma once

#include <atomic>

/// A request to end one run early, read by its time loop at each refresh.
/// Whoever may end the run holds the token and requests the stop: a window
/// closed, a Python callback or Ctrl-C, the batch runner's signal handlers.
/// Requesting is safe from any thread; a stop once requested stays.
class StopToken {
 public:
  StopToken() = default;
  /// A token that also reads as requested once `signalled` holds a signal
  /// other than `already`: the one atomic an async-signal-safe handler may
  /// set. A signal that came before (the one that stopped the run whose
  /// pictures are then drawn) is `already`, and stops nothing more.
  explicit StopToken(const std::atomic<int>& signalled, int already = 0)
      : signalled_(&signalled), already_(already) {}

  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  void Request() { requested_.store(true, std::memory_order_relaxed); }

  bool Requested() const { return requested_.load(std::memory_order_relaxed) || Signal() != 0; }

  /// The stop signal that requested the stop, 0 if none did (a test, a
  /// window, Python asked for it): what a program's exit status names.
  int Signal() const {
    const int signal = signalled_ != nullptr ? signalled_->load(std::memory_order_relaxed) : 0;
    return signal != already_ ? signal : 0;
  }

 private:
  std::atomic<bool> requested_{false};
  const std::atomic<int>* signalled_ = nullptr;
  int already_ = 0;
};
