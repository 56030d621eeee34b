#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/run_observer.h"

/// Records what the loop tells it, in order.
class RecordingObserver : public RunObserver {
 public:
  struct Seen {
    int32_t stepIndex;
    double t;
    double SumBi2;
    bool cutOff;
  };
  std::vector<std::string> calls;  // the first 64 only: a long run repeats itself
  std::vector<Seen> refreshes;
  std::vector<LoopOutcome> ends;
  /// Runs at the end of each refresh with the index of the refresh.
  std::function<void(size_t)> onRefresh;

  void RunStarts(const Chain&) override { Note("RunStarts"); }
  void Refresh(const Chain&, const RefreshView& view) override {
    refreshes.push_back({view.stepIndex, view.t, view.SumBi2, view.cutOff});
    Note("Refresh");
    if (onRefresh) onRefresh(refreshes.size() - 1);
  }
  void RunEnds(const Chain&, const LoopOutcome& outcome) override {
    ends.push_back(outcome);
    Note("RunEnds");
  }

 private:
  void Note(const char* name) {
    if (calls.size() < 64) calls.push_back(name);
  }
};
