#include "core/time_step.h"

#include <algorithm>

#include "core/equations.h"
#include "core/float_env.h"
#include "core/observables.h"

double AdvanceStep(Chain& chain) {
  double& t = chain.ChainState.t;
  t = static_cast<double>(static_cast<long double>(chain.ModelParams.h) + t);
  Rk4Step(chain);
  const double norm = UpdateProbabilities(chain);
  ThrowOnFloatingPointFault(t);
  return norm;
}

void MakeStep(Chain& chain) {
  const double t = chain.ChainState.t;
  try {
    AdvanceStep(chain);
  } catch (const FloatingPointFault&) {
    chain.ChainState.t = t;
    MakeCurrentNewest(chain);
    throw;
  }
  CommitStep(chain);
}

void MakeCurrentNewest(Chain& chain) {
  const std::vector<double>& current = chain.ChainState.stateTable[CurrentSlot];
  std::copy(current.begin(), current.end(), chain.ChainState.stateTable[NextSlot].begin());
  UpdateProbabilities(chain);
}
