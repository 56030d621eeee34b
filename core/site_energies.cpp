/*
 * Makes per-site energies from etaII0 and a seeded uniform disorder, or installs energies that the
 * caller gives after checking their count and finiteness.
 */
#include "core/site_energies.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/chain_internals.h"
#include "core/counter_random.h"

std::vector<double> DisorderedSiteEnergies(const ModelParamsRecord& params) {
  std::vector<double> energies(static_cast<size_t>(params.N), params.etaII0);
  if (params.disorder == 0.0) return energies;
  // A negative seed converts modulo 2^64; for example, -1 becomes 2^64 - 1.
  const uint64_t seed = static_cast<uint64_t>(params.seed);
  for (int32_t n = 0; n < params.N; ++n) {
    const std::array<uint32_t, 4> block = RandomBlock(seed, RandomStream::SiteEnergies, n);
    // With W = 2, a unit value of 0.25 gives an offset of 2 * (0.25 - 0.5) = -0.5.
    const double offset = params.disorder * (UnitInterval(block[0], block[1]) - 0.5);
    energies[n] = params.etaII0 + offset;
  }
  return energies;
}

void GiveSiteEnergies(Chain& chain, const std::vector<double>& energies) {
  if (energies.size() != static_cast<size_t>(chain.Sites())) {
    throw std::invalid_argument("site energies: " + std::to_string(energies.size()) +
                                " values for a chain of " + std::to_string(chain.Sites()) +
                                " sites");
  }
  for (const double energy : energies) {
    if (!std::isfinite(energy)) throw std::invalid_argument("site energies: a value is not finite");
  }
  // Both checks finish before the chain is touched, so a throw leaves its energies as they were.
  ChainWork& work = ChainInternals::Work(chain);
  work.givenSiteEnergies = energies;
  work.etaII = energies;
  ChainInternals::SiteEnergiesChanged(chain);
}
