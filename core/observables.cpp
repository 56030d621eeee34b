#include "core/observables.h"

#include "core/chain_state.h"

double Bi2[MaxSites];

double UpdateProbabilities() {
  using Real = long double;
  const double* x = ChainState.stateTable[NextSlot];
  const int32_t n = ModelParams.N;
  double sum = 0.0;
  for (int32_t site = 0; site < n; ++site) {
    const Real re = x[4 * site];
    const Real im = x[4 * site + 1];
    Bi2[site] = static_cast<double>(re * re + im * im);
    sum = static_cast<double>(static_cast<Real>(sum) + Bi2[site]);
  }
  return sum;
}
