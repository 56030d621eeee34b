#pragma once

#include <cstdint>

#include "core/chain.h"

/// A small chain at rest; the values not given are those of a plain
/// conservative chain.
struct SmallModel {
  int32_t N = 5;
  double eta = 1.276;
  double kappa = 4.0;
  double wSquared = 1.0;
  double wPrime = 0.0;
  double delta = 0.0;
  double etaII0 = 0.0;
  double h = 0.01;
  int32_t Max_t = 1;
  int32_t refreshEvery = 50;
  Precision precision = Precision::Exact;

  /// The parameters, derived values formed.
  ModelParamsRecord Params() const;
  /// A chain of these parameters, every value 0.
  Chain Make() const;
};

/// Fills the chain's state with reproducible values of mixed sign and size,
/// and its on-site energies too; its probabilities and norm follow.
void FillRandomState(Chain& chain, uint32_t seed);

/// Puts this state (4N values, row 4n + c) into the chain as its current
/// one; its probabilities and norm follow.
void LoadState(Chain& chain, std::span<const double> state);

/// Sets one value of the chain's state (row 4n + c), as a snapshot restored.
void SetStateValue(Chain& chain, int32_t row, double value);
