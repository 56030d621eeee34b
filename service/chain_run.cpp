/*
 * Runs a chain's remaining steps and turns the loop's end into a service outcome.
 */
#include "service/chain_run.h"

#include <algorithm>

RunOutcome RunChain(Chain& chain, RunObserver& observer, const StopToken& stop, int32_t stepLimit) {
  // For example, a limit of 100 after 30 steps leaves 70, and after 120 steps leaves 0.
  const int64_t left = std::max<int64_t>(stepLimit - chain.Steps(), 0);
  const LoopOutcome loop = RunTimeLoop(chain, observer, stop, static_cast<int32_t>(left));
  return OutcomeOf(chain, loop, stop);
}
