/*
 * Computes read-only diagnostics from a chain state laid out as four doubles per site (Re b, Im b,
 * u, V). ComputeDiagnostics makes one pass over the sites and sums the norm, the position moments,
 * the peak and the four energies in long double, then rounds each result to double. Positions come
 * from the SiteWindow offsets, with the window's shift added back only for X. DiagnosticsField
 * returns fields in the order of DiagnosticsNames.
 */
#include "core/diagnostics.h"

#include <cmath>
#include <limits>

#include "core/spreading.h"

double DiagnosticsField(const Diagnostics& d, int32_t i) {
  // This order must match DiagnosticsNames; i is not checked and must lie in [0,
  // DiagnosticsCount).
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
                                           d.start_probability,
                                           d.msd};
  return fields[i];
}

Diagnostics ComputeDiagnostics(const Chain& chain, std::span<const double> state) {
  // Sums in extended precision so that a drift of E in the last digits of
  // double belongs to the run, not to the sum.
  using Real = long double;
  const ModelParamsRecord& p = chain.Params();
  const int32_t N = p.N;
  Real norm = 0, centre = 0, squares = 0, hop = 0, site = 0, coupling = 0, oscillators = 0;
  Real position = 0, positionSquared = 0, displacementSquared = 0;
  double peak = -1;
  int32_t peakSite = 0;
  // Positions less the window's shift stay below 2N, so the sums keep their
  // digits however often a packet has gone round a ring.
  const SiteWindow window(N, p.ends == PeriodicEnds, chain.FollowedCentre());
  // Moving the start into window coordinates keeps (at - start) a difference of two small numbers.
  const Real start = static_cast<Real>(chain.StartCentre()) - window.Shift();
  for (int32_t n = 0; n < N; ++n) {
    const Real re = state[4 * n];
    const Real im = state[4 * n + 1];
    const Real u = state[4 * n + 2];
    const Real v = state[4 * n + 3];
    const Real probability = re * re + im * im;
    const int32_t at = window.Offset(n);
    norm += probability;
    // The centre counts sites from 1 and the other moments from 0: all probability on offset 0
    // with no shift gives X = 1, width 0.
    centre += (at + 1) * probability;
    position += at * probability;
    positionSquared += static_cast<Real>(at) * at * probability;
    displacementSquared += (at - start) * (at - start) * probability;
    // Peak starts at -1, so site 0 is taken even with zero probability; the strict > keeps the
    // first of equal maxima.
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
  // Each term was summed as (at + 1) p, so the shift comes back once per unit of probability: norm
  // 1, shift 100 adds 100.
  d.X = static_cast<double>(centre + window.Shift() * norm);
  // Two sites at 0.5 each give norm 1 and squares 0.5, so P = 2.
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
    // Rounding can make the variance slightly negative; it is clamped to zero below.
    const Real variance = positionSquared / norm - mean * mean;
    d.width = static_cast<double>(variance > 0 ? std::sqrt(variance) : Real{0});
  } else {
    d.width = 0.0;
  }
  d.msd = static_cast<double>(displacementSquared);
  d.start_probability = std::numeric_limits<double>::quiet_NaN();
  if (chain.StartSite() >= 0 && chain.StartSite() < N) {
    const Real re = state[4 * chain.StartSite()];
    const Real im = state[4 * chain.StartSite() + 1];
    d.start_probability = static_cast<double>(re * re + im * im);
  }
  return d;
}
