#pragma once

#include <cstdint>

#include "run/run_observer.h"

/// What gathers the rows of a run thinned to one refresh in every `every`
/// and the last (see the service's ThinnedRefreshes): a data file, a Python
/// result. `seen` counts the run's refreshes so far, kept or not, this one
/// included, those of a run it went on from too.
class KeptRefreshes {
 public:
  virtual ~KeptRefreshes() = default;
  /// Before the first step; the chain holds the initial state.
  virtual void RunStarts(const Chain&) {}
  /// A refresh kept.
  virtual void Kept(const Chain& chain, const RefreshView& view, int64_t seen) = 0;
  /// A refresh not kept, its view into copies that stay until the next
  /// refresh or the end: it is the last one if none comes after it.
  virtual void Passed(const Chain&, const RefreshView&, int64_t) {}
  /// As RunObserver::AsksToStop.
  virtual bool AsksToStop() const { return false; }
  /// After the last step made; last is the run's last refresh if it was not
  /// kept (as Passed gave it), else null.
  virtual void RunEnds(const Chain& chain, const LoopOutcome& outcome, const RefreshView* last) = 0;
};
