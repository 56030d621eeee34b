/*
 * Hands every refresh to the rows, marked as kept or as passed. It keeps its own copy of the
 * latest passed refresh, so that RunEnds can hand that refresh on if no later one came.
 */
#include "service/thinned_refreshes.h"

void ThinnedRefreshes::RunStarts(const Chain& chain) {
  // The copies take their room once, before the first step.
  pendingState_.reserve(chain.State().size());
  pendingProbability_.reserve(static_cast<size_t>(chain.Sites()));
  rows_.RunStarts(chain);
}

void ThinnedRefreshes::Refresh(const Chain& chain, const RefreshView& view) {
  // The test uses the count before this refresh. With every 3 and none before, refreshes 0, 3 and
  // 6 are kept, and rows_ receives the count after the increment, so those are numbered 1, 4 and
  // 7.
  const bool kept = refreshes_ % every_ == 0;
  ++refreshes_;
  if (kept) {
    pendingLast_ = false;
    rows_.Kept(chain, view, refreshes_);
    return;
  }
  pendingLast_ = true;
  pendingState_.assign(view.state.begin(), view.state.end());
  pendingProbability_.assign(view.probability.begin(), view.probability.end());
  pendingView_ = view;
  // Points the held view at the copies instead of at what the original view pointed into.
  pendingView_.state = pendingState_;
  pendingView_.probability = pendingProbability_;
  rows_.Passed(chain, pendingView_, refreshes_);
}

void ThinnedRefreshes::RunEnds(const Chain& chain, const LoopOutcome& outcome) {
  rows_.RunEnds(chain, outcome, pendingLast_ ? &pendingView_ : nullptr);
  pendingLast_ = false;
}
