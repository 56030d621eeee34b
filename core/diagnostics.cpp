#include "core/diagnostics.h"

double DiagnosticsField(const Diagnostics& d, int32_t i) {
  const double fields[DiagnosticsCount] = {d.X, d.P, d.E_hop, d.E_site, d.E_coup, d.E_osc, d.E};
  return fields[i];
}

Diagnostics ComputeDiagnostics(const Chain& chain, std::span<const double> state) {
  // Sums in extended precision so that a drift of E in the last digits of
  // double belongs to the run, not to the sum.
  using Real = long double;
  const ModelParamsRecord& p = chain.ModelParams;
  const int32_t N = p.N;
  Real norm = 0, centre = 0, squares = 0, hop = 0, site = 0, coupling = 0, oscillators = 0;
  for (int32_t n = 0; n < N; ++n) {
    const Real re = state[4 * n];
    const Real im = state[4 * n + 1];
    const Real u = state[4 * n + 2];
    const Real v = state[4 * n + 3];
    const Real probability = re * re + im * im;
    norm += probability;
    centre += (n + 1) * probability;
    squares += probability * probability;
    site += (static_cast<Real>(chain.etaII[n]) + chain.tilt[n]) * probability;
    coupling += u * probability;
    oscillators += v * v / 2 + p.wSquared * u * u / 2;
    if (n + 1 < N) hop += re * state[4 * (n + 1)] + im * state[4 * (n + 1) + 1];
  }
  Diagnostics d;
  d.X = static_cast<double>(centre);
  d.P = squares > 0 ? static_cast<double>(norm * norm / squares) : 0.0;
  d.E_hop = static_cast<double>(2 * p.eta * hop);
  d.E_site = static_cast<double>(site);
  d.E_coup = static_cast<double>(p.kappaW2 * coupling);
  d.E_osc = static_cast<double>(p.kappaW2 * oscillators);
  d.E =
      static_cast<double>(2 * p.eta * hop + site + p.kappaW2 * coupling + p.kappaW2 * oscillators);
  return d;
}
