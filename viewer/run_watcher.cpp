#include "viewer/run_watcher.h"

#include "core/diagnostics.h"
#include "run/run_loop.h"

namespace {

ViewFrame FrameOf(const Chain& chain, const RefreshView& view) {
  ViewFrame frame;
  frame.step = view.stepIndex;
  frame.t = view.t;
  frame.norm = view.SumBi2;
  frame.probability.assign(view.probability.begin(), view.probability.end());
  frame.state.assign(view.state.begin(), view.state.end());
  const size_t sites = view.probability.size();
  frame.displacement.resize(sites);
  for (size_t n = 0; n < sites; ++n) frame.displacement[n] = view.state[4 * n + 2];
  const Diagnostics diagnostics = ComputeDiagnostics(chain, view.state);
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    frame.series[i] = DiagnosticsField(diagnostics, TimeSeriesField[i]);
  }
  return frame;
}

}  // namespace

void RunWatcher::RunStarts(const Chain&) {
  std::lock_guard lock(mutex_);
  end_.clear();
}

void RunWatcher::Refresh(const Chain& chain, const RefreshView& view) {
  Publish(chain, view);
  Hold(view.t);
}

void RunWatcher::Publish(const Chain& chain, const RefreshView& view) {
  ViewFrame frame = FrameOf(chain, view);
  std::lock_guard lock(mutex_);
  pending_.Append(frame);
  newest_ = std::move(frame);
  fresh_ = true;
}

void RunWatcher::Hold(double t) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !paused_ || stop_.Requested(); });
  if (pace_ <= 0 || stop_.Requested()) return;
  if (!paceAnchored_) {
    paceStart_ = std::chrono::steady_clock::now();
    paceStartT_ = t;
    paceAnchored_ = true;
    return;
  }
  const auto due = paceStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>((t - paceStartT_) / pace_));
  changed_.wait_until(lock, due, [&] { return stop_.Requested() || !paceAnchored_ || paused_; });
  if (paused_) {
    lock.unlock();
    Hold(t);
  }
}

void RunWatcher::RunEnds(const Chain&, const LoopOutcome& outcome) {
  std::lock_guard lock(mutex_);
  end_ = EndName(outcome.end);
  fresh_ = true;
}

void RunWatcher::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    paceAnchored_ = false;
  }
  changed_.notify_all();
}

bool RunWatcher::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void RunWatcher::SetPace(double timePerSecond) {
  {
    std::lock_guard lock(mutex_);
    pace_ = timePerSecond;
    paceAnchored_ = false;
  }
  changed_.notify_all();
}

double RunWatcher::Pace() const {
  std::lock_guard lock(mutex_);
  return pace_;
}

void RunWatcher::WakeUp() {
  // Taken so that a stop requested between the run's check and its wait
  // still wakes it.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool RunWatcher::TakeNews(ViewFrame& newest, FrameHistory& history) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  if (newest_.step >= 0) newest = newest_;
  history.Take(pending_);
  fresh_ = false;
  return true;
}

std::string RunWatcher::End() const {
  std::lock_guard lock(mutex_);
  return end_;
}
