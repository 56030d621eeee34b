/*
 * Builds test chains from SmallModel's fields and writes states straight into a chain's working
 * data through ChainInternals; each writer calls StateLoaded afterwards, while SetStateValue goes
 * through the public Save and Restore instead.
 */
#include "tests/support/small_model.h"

#include <random>

#include "core/chain_internals.h"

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
  // Forms the derived values from the fields copied above, so they match N, h and the rest.
  DeriveModelParams(p);
  return p;
}

Chain SmallModel::Make() const { return Chain(Params(), precision); }

void FillRandomState(Chain& chain, uint32_t seed) {
  // A fixed seed gives the same state on every run of one build.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> amplitude(-0.5, 0.5);
  std::uniform_real_distribution<double> displacement(-3.0, 3.0);
  std::uniform_real_distribution<double> energy(-0.7, 0.7);
  // Site energies of their own: no initial condition gives a chain those.
  ChainWork& work = ChainInternals::Work(chain);
  std::span<double> x = work.MutableCurrent();
  for (int32_t n = 0; n < chain.Sites(); ++n) {
    // Site n owns rows 4n to 4n+3, two of them amplitudes in (-0.5, 0.5) and two displacements in
    // (-3, 3); site 2 uses rows 8 to 11.
    x[4 * n] = amplitude(random);
    x[4 * n + 1] = amplitude(random);
    x[4 * n + 2] = displacement(random);
    x[4 * n + 3] = displacement(random);
    work.etaII[n] = energy(random);
  }
  // Called only after every row and energy is written, so what follows the state is computed from
  // the final values.
  ChainInternals::StateLoaded(chain);
}

void LoadState(Chain& chain, std::span<const double> state) {
  std::span<double> current = ChainInternals::Work(chain).MutableCurrent();
  // Copies state.size() values from row 0 onward.
  std::copy(state.begin(), state.end(), current.begin());
  ChainInternals::StateLoaded(chain);
}

void SetStateValue(Chain& chain, int32_t row, double value) {
  Snapshot changed = chain.Save();
  // at() throws std::out_of_range for a row past the end of the state.
  changed.state.at(static_cast<size_t>(row)) = value;
  chain.Restore(changed);
}
