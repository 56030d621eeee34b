/*
 * Watches a running chain across two threads. On the run's thread, RunStarts clones the chain into
 * model_, Refresh queues each refresh and may hold the run, and RunEnds records how it ended, then
 * sets ended_. The window's thread changes the pause and the pace under mutex_ and notifies
 * changed_. TakeNews drains the queue, computing each refresh's diagnostics from model_ on that
 * thread, not on the run's.
 */
#include "viewer/run_watcher.h"

#include "core/diagnostics.h"
#include "run/run_loop.h"

void RunWatcher::RunStarts(const Chain& chain) {
  model_.emplace(chain.Clone());
  std::lock_guard lock(mutex_);
  end_.clear();
}

void RunWatcher::Refresh(const Chain&, const RefreshView& view) {
  queue_.Push(view.stepIndex, view.t, view.SumBi2, view.probability, view.state);
  Hold(view.t);
}

void RunWatcher::Hold(double t) {
  // A run neither paused nor paced passes without the mutex.
  if (!paused_.load(std::memory_order_relaxed) && pace_.load(std::memory_order_relaxed) <= 0) {
    return;
  }
  HoldAsAsked(t);
}

void RunWatcher::HoldAsAsked(double t) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !paused_ || stop_.Requested(); });
  if (pace_ <= 0 || stop_.Requested()) return;
  // The first refresh after the pace or a pause changes becomes the anchor and is not held.
  if (!paceAnchored_) {
    paceStart_ = std::chrono::steady_clock::now();
    paceStartT_ = t;
    paceAnchored_ = true;
    return;
  }
  // With pace 2, paceStartT_ 10 and t 13, the refresh is due 1.5 s after paceStart_.
  const auto due = paceStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>((t - paceStartT_) / pace_));
  // Wakes early on a stop, a change of pace or a pause.
  changed_.wait_until(lock, due, [&] { return stop_.Requested() || !paceAnchored_ || paused_; });
  // A pause during the wait starts the hold over, so it waits out the pause and then anchors anew
  // at t.
  if (paused_) {
    lock.unlock();
    HoldAsAsked(t);
  }
}

void RunWatcher::RunEnds(const Chain&, const LoopOutcome& outcome) {
  {
    std::lock_guard lock(mutex_);
    end_ = EndName(outcome.end);
  }
  // Stored after end_, and after the last refresh was queued, so the acquire in TakeNews sees
  // both.
  ended_.store(true, std::memory_order_release);
}

void RunWatcher::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    paceAnchored_ = false;
  }
  changed_.notify_all();
}

bool RunWatcher::Paused() const { return paused_.load(); }

void RunWatcher::SetPace(double timePerSecond) {
  {
    std::lock_guard lock(mutex_);
    pace_ = timePerSecond;
    paceAnchored_ = false;
  }
  changed_.notify_all();
}

double RunWatcher::Pace() const { return pace_.load(); }

void RunWatcher::WakeUp() {
  // Taken so that a stop requested between the run's check and its wait
  // still wakes it.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void RunWatcher::FrameOf(const RefreshCopy& refresh, ViewFrame& frame) const {
  frame.step = refresh.step;
  frame.t = refresh.t;
  frame.norm = refresh.norm;
  frame.probability.assign(refresh.probability.begin(), refresh.probability.end());
  // Uses the chain's parameters as the run started, with the refresh's copied state.
  const Diagnostics diagnostics = ComputeDiagnostics(*model_, refresh.state);
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    frame.series[i] = DiagnosticsField(diagnostics, TimeSeriesField[i]);
  }
}

bool RunWatcher::TakeNews(ViewFrame& newest, FrameHistory& history) {
  // Read first: a run that has ended has queued its last refresh before.
  const bool ended = ended_.exchange(false, std::memory_order_acquire);
  const size_t taken = queue_.TakeAll(
      [&](const RefreshCopy& refresh) {
        FrameOf(refresh, scratch_);
        history.Append(scratch_);
      },
      [&](const RefreshCopy& refresh) {
        // The last one taken is in scratch_ already; only its state is new.
        newest.step = scratch_.step;
        newest.t = scratch_.t;
        newest.norm = scratch_.norm;
        newest.probability = scratch_.probability;
        newest.series = scratch_.series;
        newest.state.assign(refresh.state.begin(), refresh.state.end());
        const size_t sites = refresh.probability.size();
        newest.displacement.resize(sites);
        // Column 2 of each site's four state values: site 3's is state[14].
        for (size_t n = 0; n < sites; ++n) newest.displacement[n] = refresh.state[4 * n + 2];
      });
  // An end with no new refresh still counts, so the window learns the run ended.
  return taken > 0 || ended;
}

std::string RunWatcher::End() const {
  std::lock_guard lock(mutex_);
  return end_;
}
