#include "core/step.h"

#include "core/double_step.h"
#include "core/equations.h"
#include "core/observables.h"

void BeginSteps(Chain& chain) {
  if (chain.precision == Precision::Double) LoadDoubleWork(chain);
}

void AdvanceStep(Chain& chain) {
  if (chain.precision == Precision::Double) {
    DoubleStep(chain);
    return;
  }
  Rk4Step(chain);
  UpdateProbabilities(chain);
}

void PublishNewest(Chain& chain) {
  if (chain.precision == Precision::Double) PublishDoubleWork(chain);
}

void EndSteps(Chain& chain) {
  if (chain.precision == Precision::Double) UnloadDoubleWork(chain);
}
