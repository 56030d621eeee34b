/*
 * Drives whole steps of a chain: it advances t, steps, checks for floating-point faults, then
 * publishes and commits, and on a fault puts the state and time back as they were.
 */
#include "core/time_step.h"

#include <algorithm>

#include "core/float_env.h"
#include "core/observables.h"
#include "core/step.h"

void AdvanceTime(Chain& chain) {
  double& t = chain.ChainState.t;
  // Both MakeStep and MakeSteps count time only here, so their t agrees to the bit after the same
  // number of steps.
  t = static_cast<double>(static_cast<long double>(chain.ModelParams.h) + t);
}

void MakeStep(Chain& chain) {
  const double t = chain.ChainState.t;
  BeginSteps(chain);
  try {
    AdvanceTime(chain);
    AdvanceStep(chain);
    ThrowOnFloatingPointFault(chain.ChainState.t);
  } catch (const FloatingPointFault&) {
    // The step wrote only its own work arrays and the next-value slot.
    chain.ChainState.t = t;
    // Copies the current slot over the next-value slot and re-forms the probabilities, undoing the
    // step's writes.
    MakeCurrentNewest(chain);
    throw;
  }
  PublishNewest(chain);
  CommitStep(chain);
  EndSteps(chain);
}

void MakeSteps(Chain& chain, int64_t count, int64_t& made) {
  made = 0;
  if (count <= 0) return;
  BeginSteps(chain);
  double t = chain.ChainState.t;
  try {
    for (; made < count; ++made) {
      t = chain.ChainState.t;
      AdvanceTime(chain);
      AdvanceStep(chain);
      ThrowOnFloatingPointFault(chain.ChainState.t);
      if (made + 1 == count) PublishNewest(chain);
      CommitStep(chain);
    }
  } catch (const FloatingPointFault&) {
    // The failed step was never committed: the current state is the one
    // before it.
    chain.ChainState.t = t;
    // EndSteps runs first, putting the last committed state into the slots that MakeCurrentNewest
    // then copies from.
    EndSteps(chain);
    MakeCurrentNewest(chain);
    throw;
  }
  EndSteps(chain);
}

void MakeCurrentNewest(Chain& chain) {
  const std::vector<double>& current = chain.ChainState.stateTable[CurrentSlot];
  std::copy(current.begin(), current.end(), chain.ChainState.stateTable[NextSlot].begin());
  UpdateProbabilities(chain);
}
