#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/chain.h"
#include "core/stop_token.h"
#include "run/run_observer.h"
#include "viewer/refresh_queue.h"
#include "viewer/view_frame.h"

/// The viewer's observer of a running chain. On the run's thread it only
/// copies each refresh into a RefreshQueue, and holds the run while it is
/// paused or ahead of the chosen pace; the window's thread makes frames and
/// diagnostics of the refreshes when it takes them. Everything but the
/// observer's hooks is safe from any thread.
class RunWatcher : public RunObserver {
 public:
  explicit RunWatcher(const StopToken& stop) : stop_(stop) {}

  void RunStarts(const Chain& chain) override;
  void Refresh(const Chain& chain, const RefreshView& view) override;
  void RunEnds(const Chain& chain, const LoopOutcome& outcome) override;

  void SetPaused(bool paused);
  bool Paused() const;
  /// Simulated time per second of wall time; 0 runs as fast as it can.
  void SetPace(double timePerSecond);
  double Pace() const;
  /// Wakes a run held by the pause or the pace, to see its stop request.
  void WakeUp();

  /// The window's thread: appends the refreshes since the last call to
  /// `history` and makes the newest into `newest`; false if none came and
  /// the run has not ended since.
  bool TakeNews(ViewFrame& newest, FrameHistory& history);
  /// How the run ended ("completed", "stopped", ...), empty while it runs.
  std::string End() const;

 private:
  void Hold(double t);
  void HoldAsAsked(double t);
  void FrameOf(const RefreshCopy& refresh, ViewFrame& frame) const;

  const StopToken& stop_;
  RefreshQueue queue_;
  // The chain's parameters as the run started, for the diagnostics the
  // window's thread computes; written before the first refresh is queued.
  std::optional<Chain> model_;
  ViewFrame scratch_;  // the window's thread's, reused for every refresh taken
  std::atomic<bool> ended_{false};
  // Written under mutex_; read without it by the run's thread to pass a
  // refresh that is neither paused nor paced at once.
  std::atomic<bool> paused_{false};
  std::atomic<double> pace_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The moment and the simulated time the pace counts from; reset whenever
  // the pace changes or a pause ends.
  std::chrono::steady_clock::time_point paceStart_;
  double paceStartT_ = 0;
  bool paceAnchored_ = false;
  std::string end_;
};
