/*
 * Computes the norm of the current state and words the warning for a norm that fell below
 * UnstableNormBelow.
 */
#include "cli/run_summary.h"

#include <cstdio>

#include "core/chain_state.h"
#include "core/model_params.h"

double CurrentStateNorm() {
  using Real = long double;
  const double* x = ChainState.stateTable[CurrentSlot];
  double sum = 0.0;
  for (int32_t site = 0; site < ModelParams.N; ++site) {
    // Site n's real and imaginary parts sit at indices 4n and 4n+1 of the slot.
    const Real re = x[4 * site];
    const Real im = x[4 * site + 1];
    const double probability = static_cast<double>(re * re + im * im);
    // Each partial sum is widened to long double, added, and rounded back to double at every site,
    // so rounding happens in the same places as the run's own sum.
    sum = static_cast<double>(static_cast<Real>(sum) + probability);
  }
  return sum;
}

std::string NormWarning(double norm) {
  // A norm of exactly 0.5 gets no warning.
  if (!(norm < UnstableNormBelow)) return "";
  char text[200];
  std::snprintf(text, sizeof text,
                "the norm fell to %.3g (below %g): the step h is too long for a stable run", norm,
                UnstableNormBelow);
  return text;
}
