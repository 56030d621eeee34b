#include "core/diagnostics.h"

#include <cmath>
#include <limits>

double DiagnosticsField(const Diagnostics& d, int32_t i) {
  const double fields[DiagnosticsCount] = {d.X,
                                           d.P,
                                           d.E_hop,
                                           d.E_site,
                                           d.E_coup,
                                           d.E_osc,
                                           d.E,
                                           d.peak_site,
                                           d.peak_probability,
                                           d.width,
                                           d.start_probability};
  return fields[i];
}

Diagnostics ComputeDiagnostics(const Chain& chain, std::span<const double> state) {
  // Sums in extended precision so that a drift of E in the last digits of
  // double belongs to the run, not to the sum.
  using Real = long double;
  const ModelParamsRecord& p = chain.Params();
  const int32_t N = p.N;
  Real norm = 0, centre = 0, squares = 0, hop = 0, site = 0, coupling = 0, oscillators = 0;
  Real position = 0, positionSquared = 0;
  double peak = -1;
  int32_t peakSite = 0;
  for (int32_t n = 0; n < N; ++n) {
    const Real re = state[4 * n];
    const Real im = state[4 * n + 1];
    const Real u = state[4 * n + 2];
    const Real v = state[4 * n + 3];
    const Real probability = re * re + im * im;
    norm += probability;
    centre += (n + 1) * probability;
    position += n * probability;
    positionSquared += static_cast<Real>(n) * n * probability;
    if (static_cast<double>(probability) > peak) {
      peak = static_cast<double>(probability);
      peakSite = n;
    }
    squares += probability * probability;
    site += (static_cast<Real>(chain.SiteEnergies()[n]) + chain.Tilts()[n]) * probability;
    coupling += u * probability;
    oscillators += v * v / 2 + p.wSquared * u * u / 2;
    if (n + 1 < N) hop += re * state[4 * (n + 1)] + im * state[4 * (n + 1) + 1];
  }
  // A ring's last site hops to its first.
  if (p.ends == PeriodicEnds) {
    hop += static_cast<Real>(state[4 * (N - 1)]) * state[0] +
           static_cast<Real>(state[4 * (N - 1) + 1]) * state[1];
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
  d.peak_site = peakSite;
  d.peak_probability = peak;
  if (norm > 0) {
    const Real mean = position / norm;
    const Real variance = positionSquared / norm - mean * mean;
    d.width = static_cast<double>(variance > 0 ? std::sqrt(variance) : Real{0});
  } else {
    d.width = 0.0;
  }
  d.start_probability = std::numeric_limits<double>::quiet_NaN();
  if (chain.StartSite() >= 0 && chain.StartSite() < N) {
    const Real re = state[4 * chain.StartSite()];
    const Real im = state[4 * chain.StartSite() + 1];
    d.start_probability = static_cast<double>(re * re + im * im);
  }
  return d;
}
