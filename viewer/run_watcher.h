#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/stop_token.h"
#include "run/run_observer.h"
#include "viewer/view_frame.h"

/// The viewer's observer of a running chain, on the run's thread: at each
/// refresh it copies the newest frame under its mutex, for the window to
/// take at its own pace, and holds the run while it is paused or ahead of
/// the chosen pace. Everything else is safe from any thread.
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

  /// Moves the refreshes since the last call into `history` and the newest
  /// into `newest`; false if none came.
  bool TakeNews(ViewFrame& newest, FrameHistory& history);
  /// How the run ended ("completed", "stopped", ...), empty while it runs.
  std::string End() const;

 private:
  void Publish(const Chain& chain, const RefreshView& view);
  void Hold(double t);

  const StopToken& stop_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ViewFrame newest_;
  FrameHistory pending_;
  bool fresh_ = false;
  bool paused_ = false;
  double pace_ = 0;
  // The moment and the simulated time the pace counts from; reset whenever
  // the pace changes or a pause ends.
  std::chrono::steady_clock::time_point paceStart_;
  double paceStartT_ = 0;
  bool paceAnchored_ = false;
  std::string end_;
};
