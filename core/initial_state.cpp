/*
 * Builds a chain's starting amplitudes, displacements and velocities for a scheme, each rounded
 * through float, then widens them into the chain's current state. Building and loading are
 * separate calls so the staging can be kept for drawing, but it must be built for a chain with the
 * same site count as the one it is loaded into.
 */
#include "core/initial_state.h"

#include <cmath>

#include "core/chain_internals.h"
#include "core/float_env.h"

const char* SchemeName(InitialScheme scheme) {
  return scheme == InitialScheme::FlatReal ? "FlatReal" : "StaggeredPhase";
}

std::optional<InitialScheme> SchemeNamed(std::string_view name) {
  if (name == "StaggeredPhase") return InitialScheme::StaggeredPhase;
  if (name == "FlatReal") return InitialScheme::FlatReal;
  return std::nullopt;
}

InitialStaging BuildInitialState(const Chain& chain, InitialScheme scheme) {
  using Real = long double;
  const ModelParamsRecord& p = chain.Params();
  const size_t sites = static_cast<size_t>(p.N);
  // A parameter set can make an initial value overflow single precision.
  ClearFloatingPointFaults();

  InitialStaging staging{std::vector<double>(sites), std::vector<float>(sites),
                         std::vector<float>(sites), std::vector<float>(sites),
                         std::vector<float>(sites)};
  const Real sqrt2 = std::sqrt(2.0L);
  for (int32_t n = 0; n < p.N; ++n) {
    // a is formed in long double and rounded once to double; N = 4 gives a = 0.5.
    const double a = static_cast<double>(1.0L / std::sqrt(static_cast<Real>(p.N)));
    staging.refAmplitude[n] = a;
    if (scheme == InitialScheme::StaggeredPhase) {
      const Real sign = (n % 2 == 0) ? 1.0L : -1.0L;  // (-1)^n, exact
      staging.initRe[n] = static_cast<float>(sign * a / sqrt2);
      staging.initIm[n] = static_cast<float>(sign * -a / sqrt2);
    } else {
      staging.initRe[n] = static_cast<float>(a);
      staging.initIm[n] = 0.0f;
    }
    // u is formed from the float values already stored, so it matches the state that enters the
    // chain. With N = 4, staggered site 1 holds re ≈ -0.35355 and im ≈ 0.35355, so u ≈ -0.25 /
    // wSquared.
    const Real re = staging.initRe[n];
    const Real im = staging.initIm[n];
    staging.initU[n] = static_cast<float>(-(re * re + im * im) / p.wSquared);
    staging.initV[n] = 0.0f;
  }
  ThrowOnFloatingPointFault(chain.T());
  return staging;
}

void LoadInitialState(Chain& chain, const InitialStaging& staging) {
  std::span<double> current = ChainInternals::Work(chain).MutableCurrent();
  // The staging is indexed by this chain's site count, so shorter staging arrays would be read
  // past their end.
  for (int32_t n = 0; n < chain.Sites(); ++n) {
    current[4 * n] = staging.initRe[n];
    current[4 * n + 1] = staging.initIm[n];
    current[4 * n + 2] = staging.initU[n];
    current[4 * n + 3] = staging.initV[n];
  }
  ChainInternals::StateLoaded(chain);
}
