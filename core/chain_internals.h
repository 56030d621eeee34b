#pragma once

#include "core/chain.h"

/// The chain's own arrays, for the code that is the chain's implementation:
/// its step kernels and the builders of its initial state, and the white-box
/// tests of those kernels that must build an odd state on purpose. Nothing
/// outside core/ and those tests reaches into a chain.
struct ChainInternals {
  static ChainWork& Work(Chain& chain) { return chain.work_; }
  static const ChainWork& Work(const Chain& chain) { return chain.work_; }
  /// After the chain's state was put into its current-value slot by hand:
  /// its newest state, probabilities and norm follow, and a double chain
  /// loads its columns again before it steps.
  static void StateLoaded(Chain& chain);
  /// After the chain's site energies were set anew: a double chain loads
  /// them into its columns before it steps again.
  static void SiteEnergiesChanged(Chain& chain);
};
