#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "run/run_observer.h"

/// One line on a terminal that shows how far the run has come: percent, step,
/// t, norm, steps per second and the time left. It is redrawn at most ten
/// times a second, from the refreshes, and erased when the run ends.
class ProgressLine : public RunObserver {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Interval{100};

  /// terminal receives the line; stepLimit as the run was given it;
  /// stepsMade, the steps a continued run had made before this process.
  ProgressLine(std::FILE* terminal, int32_t stepLimit, int32_t stepsMade = 0);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// The run starts: takes the step count from the chain and starts the clock.
  void RunStarts(const Chain& chain) override;
  void Refresh(const Chain&, const RefreshView& view) override { Show(view, Clock::now()); }
  void RunEnds(const Chain&, const LoopOutcome&) override { Erase(); }

  /// Starts the clock at `start` for a run of `totalSteps` steps in all.
  void Start(int64_t totalSteps, Clock::time_point start);
  /// Redraws the line for this refresh if Interval has passed since the last.
  void Show(const RefreshView& view, Clock::time_point now);
  /// Removes the line, if one is shown.
  void Erase();

 private:
  std::FILE* terminal_;
  int32_t stepLimit_;
  int64_t stepsBefore_;  // made before the clock started: not in the rate
  int64_t totalSteps_ = 0;
  Clock::time_point start_;
  Clock::time_point lastShown_;
  bool shown_ = false;
};
