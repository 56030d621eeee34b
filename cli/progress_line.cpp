/*
 * Keeps one self-overwriting progress line on a terminal during a run. RunStarts fixes the total
 * step count and the start time. Each refresh goes to Show, which redraws at most once per
 * Interval. Erase clears the line when the run ends or the object is destroyed.
 */
#include "cli/progress_line.h"

#include <algorithm>

ProgressLine::ProgressLine(std::FILE* terminal, int32_t stepLimit, int32_t stepsMade)
    : terminal_(terminal), stepLimit_(stepLimit), stepsBefore_(stepsMade) {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::RunStarts(const Chain& chain) {
  const ModelParamsRecord& p = chain.Params();
  // The loop makes Nt − 1 steps, and the step limit given to the run caps that number.
  const int64_t loopSteps = ComputeNt(p.Max_t, p.h) - int64_t{1};
  Start(std::min<int64_t>(loopSteps, stepLimit_), Clock::now());
}

void ProgressLine::Start(int64_t totalSteps, Clock::time_point start) {
  // Held to at least 1 so the percentage never divides by zero.
  totalSteps_ = std::max<int64_t>(totalSteps, 1);
  start_ = start;
  lastShown_ = start;
}

void ProgressLine::Show(const RefreshView& point, Clock::time_point now) {
  if (now - lastShown_ < Interval) return;
  lastShown_ = now;
  const int64_t done = int64_t{point.stepIndex} + 1;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Steps made before this process are subtracted so the rate counts only this clock's work. For
  // example, with 500 steps made earlier and step 1500 done after 10 s, the rate is 100 steps/s.
  const double rate = seconds > 0 ? (done - stepsBefore_) / seconds : 0.0;
  // Remaining seconds, rounded to the nearest second. The value is 0 while no rate can be formed.
  const int64_t left =
      rate > 0 ? static_cast<int64_t>(std::max<int64_t>(totalSteps_ - done, 0) / rate + 0.5) : 0;
  // \r returns to the start of the line and \033[K clears whatever a longer earlier line left
  // behind.
  std::fprintf(
      terminal_,
      "\r%5.1f%%  step %d  t %.2f  norm %.10f  %.0f steps/s  left %lld:%02lld:%02lld\033[K",
      100.0 * done / totalSteps_, point.stepIndex, point.t, point.SumBi2, rate,
      static_cast<long long>(left / 3600), static_cast<long long>(left / 60 % 60),
      static_cast<long long>(left % 60));
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressLine::Erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}
