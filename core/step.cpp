/*
 * Routes each stepping phase by precision: a double chain loads its own columns, steps them and
 * copies them back only at publish and end; an exact chain needs only its site tilts computed
 * first.
 */
#include "core/step.h"

#include "core/double_step.h"
#include "core/equations.h"

void BeginSteps(Chain& chain) {
  if (chain.precision == Precision::Double) {
    LoadDoubleWork(chain);
  } else {
    ComputeSiteTilts(chain);
  }
}

void AdvanceStep(Chain& chain) {
  if (chain.precision == Precision::Double) {
    DoubleStep(chain);
    return;
  }
  Rk4StepWithProbabilities(chain);
}

void PublishNewest(Chain& chain) {
  if (chain.precision == Precision::Double) PublishDoubleWork(chain);
}

void EndSteps(Chain& chain) {
  if (chain.precision == Precision::Double) UnloadDoubleWork(chain);
}
