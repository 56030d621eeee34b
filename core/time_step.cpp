#include "core/time_step.h"

#include <algorithm>

#include "core/float_env.h"
#include "core/observables.h"
#include "core/step.h"

void AdvanceTime(Chain& chain) {
  double& t = chain.ChainState.t;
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
    MakeCurrentNewest(chain);
    throw;
  }
  PublishNewest(chain);
  CommitStep(chain);
  EndSteps(chain);
}

void MakeCurrentNewest(Chain& chain) {
  const std::vector<double>& current = chain.ChainState.stateTable[CurrentSlot];
  std::copy(current.begin(), current.end(), chain.ChainState.stateTable[NextSlot].begin());
  UpdateProbabilities(chain);
}
