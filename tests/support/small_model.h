#pragma once

#include <cstdint>

/// Fills ModelParams for a small chain with every record zeroed first; the
/// arguments not given keep the values of a plain conservative chain.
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

  /// Zeroes all records and fills ModelParams and etaII.
  void Install() const;
};

/// Fills rows 0 .. 4N-1 of slot 0 with reproducible values of mixed sign and
/// size, and the per-site on-site energies too.
void FillRandomState(uint32_t seed);
