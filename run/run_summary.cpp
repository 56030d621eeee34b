/*
 * Gives a finished run's final norm and, when that norm is too low, a warning that the step was
 * too long.
 */
#include "run/run_summary.h"

#include <cstdio>

#include "core/observables.h"

double FinalNorm(const Chain& chain, const LoopOutcome& outcome) {
  return outcome.stepsMade > 0 ? outcome.SumBi2 : NormOf(chain.State());
}

std::string NormWarning(double norm) {
  // Written as a negated comparison, so a NaN norm gets no warning, just as any norm of 0.5 or
  // more.
  if (!(norm < UnstableNormBelow)) return "";
  char text[200];
  std::snprintf(text, sizeof text,
                "the norm fell to %.3g (below %g): the step h is too long for a stable run", norm,
                UnstableNormBelow);
  return text;
}
