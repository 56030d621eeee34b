#pragma once

#include <cstdint>
#include <vector>

#include "run/kept_refreshes.h"
#include "run/run_observer.h"

/// Keeps one refresh in every `every`, and the last one of the run, for
/// whatever gathers rows of a run (a data file, a Python result): the
/// refresh kept goes on at once; one not kept is held (its state and
/// probabilities copied) in case it is the run's last, and goes on at the
/// end if no later refresh came. A run continued counts on from the
/// refreshes it had seen, so that it keeps what one uninterrupted run would.
class ThinnedRefreshes : public RunObserver {
 public:
  ThinnedRefreshes(KeptRefreshes& rows, int64_t every, int64_t refreshesBefore = 0)
      : rows_(rows), every_(every), refreshes_(refreshesBefore) {}

  void RunStarts(const Chain& chain) override;
  void Refresh(const Chain& chain, const RefreshView& view) override;
  bool AsksToStop() const override { return rows_.AsksToStop(); }
  void RunEnds(const Chain& chain, const LoopOutcome& outcome) override;

 private:
  KeptRefreshes& rows_;
  int64_t every_;
  int64_t refreshes_;  // seen, kept or not

  // The latest refresh not kept, while no later one is: its view points
  // into these copies.
  bool pendingLast_ = false;
  RefreshView pendingView_{};
  std::vector<double> pendingState_;
  std::vector<double> pendingProbability_;
};
