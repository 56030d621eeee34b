#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model_params.h"

/// A plain hand-vectorised double-precision Runge-Kutta step of the chain's
/// model, written as one would for speed on one machine: built for this
/// processor (-march=native), contraction into fused multiply-adds allowed,
/// the vector width fixed when it is compiled, ghost sites and padding that
/// are zeroed after each stage, four passes a step and a fifth for the norm,
/// the state updated in place, the hopping as eta (b_n-1 + b_n+1). It is the
/// yardstick the double path's speed is measured against, not part of the
/// simulator: its bits are its own.
class YardstickChain {
 public:
  /// The chain with these parameters, per-site energies and tilts, in this
  /// state (row 4n + c).
  YardstickChain(const ModelParamsRecord& params, std::span<const double> state,
                 std::span<const double> etaII, std::span<const double> tilt);

  /// One step; returns the norm of the new state.
  double Step();

  /// The state, row 4n + c.
  std::vector<double> State() const;

 private:
  ModelParamsRecord params_;
  int32_t N_;
  int32_t padded_;  // N rounded up to whole vectors
  // Site n at index W + n of each array, W the vector width.
  std::vector<double> x_[4];    // Re b, Im b, u, V
  std::vector<double> a_[4];    // the stage values x + h/2 k1, then x + h k3
  std::vector<double> b_[4];    // x + h/2 k2
  std::vector<double> sum_[4];  // k1 + 2 k2 + 2 k3
  std::vector<double> etaII_;
  std::vector<double> tilt_;
};
