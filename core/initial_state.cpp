#include "core/initial_state.h"

#include <cmath>

#include "core/chain_state.h"

double refAmplitude[MaxSites];
float initRe[MaxSites];
float initIm[MaxSites];
float initU[MaxSites];
float initV[MaxSites];

void BuildInitialState(InitialScheme scheme) {
  using Real = long double;
  ModelParamsRecord& p = ModelParams;
  for (int32_t n = 0; n < p.N; ++n) p.etaII[n] = p.etaII0;

  const Real sqrt2 = std::sqrt(2.0L);
  for (int32_t n = 0; n < p.N; ++n) {
    const double a = static_cast<double>(1.0L / std::sqrt(static_cast<Real>(p.N)));
    refAmplitude[n] = a;
    if (scheme == InitialScheme::StaggeredPhase) {
      const Real sign = (n % 2 == 0) ? 1.0L : -1.0L;  // (-1)^n, exact
      initRe[n] = static_cast<float>(sign * a / sqrt2);
      initIm[n] = static_cast<float>(sign * -a / sqrt2);
    } else {
      initRe[n] = static_cast<float>(a);
      initIm[n] = 0.0f;
    }
    const Real re = initRe[n];
    const Real im = initIm[n];
    initU[n] = static_cast<float>(-(re * re + im * im) / p.wSquared);
    initV[n] = 0.0f;
  }
}

void LoadInitialState() {
  double* current = ChainState.stateTable[CurrentSlot];
  for (int32_t n = 0; n < ModelParams.N; ++n) {
    current[4 * n] = initRe[n];
    current[4 * n + 1] = initIm[n];
    current[4 * n + 2] = initU[n];
    current[4 * n + 3] = initV[n];
  }
}
