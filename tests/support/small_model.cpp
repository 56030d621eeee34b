#include "tests/support/small_model.h"

#include <random>

#include "core/chain_state.h"
#include "tests/support/reset_records.h"

void SmallModel::Install() const {
  ResetRecordsForTesting();
  ModelParamsRecord& p = ModelParams;
  p.N = N;
  p.etaII0 = etaII0;
  p.eta = eta;
  p.kappa = kappa;
  p.wSquared = wSquared;
  p.kappaW2 = wSquared * kappa;
  p.wPrime = wPrime;
  p.delta = delta;
  p.Max_t = Max_t;
  p.h = h;
  p.Nt = ComputeNt(Max_t, h);
  p.refreshEvery = refreshEvery;
  for (int32_t n = 0; n < N; ++n) p.etaII[n] = etaII0;
}

void FillRandomState(uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> amplitude(-0.5, 0.5);
  std::uniform_real_distribution<double> displacement(-3.0, 3.0);
  std::uniform_real_distribution<double> energy(-0.7, 0.7);
  double* x = ChainState.stateTable[CurrentSlot];
  for (int32_t n = 0; n < ModelParams.N; ++n) {
    x[4 * n] = amplitude(random);
    x[4 * n + 1] = amplitude(random);
    x[4 * n + 2] = displacement(random);
    x[4 * n + 3] = displacement(random);
    ModelParams.etaII[n] = energy(random);
  }
}
