/*
 * Forms each site's |b_n|^2 in long double, rounded once to double. The norm is added in ascending
 * site order, with each partial sum rounded back to double, so the chain's stored norm and NormOf
 * give identical bits on the same state. CountPolarons can take any such profile.
 */
#include "core/observables.h"

#include <algorithm>

namespace {

using Real = long double;

inline double ProbabilityOf(const double* x, int32_t site) {
  const Real re = x[4 * site];
  const Real im = x[4 * site + 1];
  return static_cast<double>(re * re + im * im);
}

inline double AddedTo(double sum, double value) {
  return static_cast<double>(static_cast<Real>(sum) + value);
}

}  // namespace

double UpdateProbabilities(ChainWork& chain) {
  const double* x = chain.ChainState.stateTable[NextSlot].data();
  double* Bi2 = chain.Bi2.data();
  double sum = 0.0;
  for (int32_t site = 0; site < chain.Sites(); ++site) {
    Bi2[site] = ProbabilityOf(x, site);
    sum = AddedTo(sum, Bi2[site]);
  }
  chain.SumBi2 = sum;
  return sum;
}

double NormOf(std::span<const double> state) {
  double sum = 0.0;
  const int32_t sites = static_cast<int32_t>(state.size() / 4);
  for (int32_t site = 0; site < sites; ++site)
    sum = AddedTo(sum, ProbabilityOf(state.data(), site));
  return sum;
}

std::vector<double> ProbabilitiesOf(std::span<const double> state) {
  std::vector<double> probabilities(state.size() / 4);
  for (size_t site = 0; site < probabilities.size(); ++site) {
    probabilities[site] = ProbabilityOf(state.data(), static_cast<int32_t>(site));
  }
  return probabilities;
}

int32_t CountPolarons(std::span<const double> probability) {
  const size_t sites = probability.size();
  if (sites == 0) return 0;
  double norm = 0.0;
  for (double p : probability) norm += p;
  // A zero, negative or NaN total gives no polarons instead of being divided by.
  if (!(norm > 0.0)) return 0;
  const double uniform = norm / static_cast<double>(sites);
  // For N = 100 and a norm of 1, the uniform level is 0.01. A hump then needs sites above 0.02, a
  // peak above 0.04 and at least 0.05 of the norm.
  const double level = PolaronHumpLevel * uniform;
  const double peakLevel = PolaronPeakLevel * uniform;
  int32_t polarons = 0;
  for (size_t n = 0; n < sites;) {
    if (!(probability[n] > level)) {
      ++n;
      continue;
    }
    // One hump: the run of sites above the level, its peak and its share.
    double peak = 0.0, share = 0.0;
    // This loop leaves n just past the hump, so the outer loop resumes at the first site at or
    // below the level.
    for (; n < sites && probability[n] > level; ++n) {
      peak = std::max(peak, probability[n]);
      share += probability[n];
    }
    if (peak > peakLevel && share >= PolaronNormShare * norm) ++polarons;
  }
  return polarons;
}
