#include "tests/support/small_model.h"

#include <random>

ModelParamsRecord SmallModel::Params() const {
  ModelParamsRecord p;
  p.N = N;
  p.eta = eta;
  p.kappa = kappa;
  p.wSquared = wSquared;
  p.wPrime = wPrime;
  p.delta = delta;
  p.etaII0 = etaII0;
  p.h = h;
  p.Max_t = Max_t;
  p.refreshEvery = refreshEvery;
  DeriveModelParams(p);
  return p;
}

Chain SmallModel::Make() const {
  Chain chain(Params(), precision);
  for (double& energy : chain.etaII) energy = etaII0;
  return chain;
}

void FillRandomState(Chain& chain, uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> amplitude(-0.5, 0.5);
  std::uniform_real_distribution<double> displacement(-3.0, 3.0);
  std::uniform_real_distribution<double> energy(-0.7, 0.7);
  std::span<double> x = chain.MutableCurrent();
  for (int32_t n = 0; n < chain.Sites(); ++n) {
    x[4 * n] = amplitude(random);
    x[4 * n + 1] = amplitude(random);
    x[4 * n + 2] = displacement(random);
    x[4 * n + 3] = displacement(random);
    chain.etaII[n] = energy(random);
  }
}
