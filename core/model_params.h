#pragma once

#include <cstdint>

/// The sites a chain may have: 2 <= N <= MaxSites, in either arithmetic.
/// A site costs a few hundred bytes (BytesOfAChain), so the longest chain
/// takes about a quarter of a gigabyte, and each kept row of its |b_n|^2
/// 8 MB of a data file: room for transport over long distances on a
/// workstation, and a bound that keeps every index well inside 32 bits.
inline constexpr int32_t MaxSites = 1000000;

/// How the chain ends: free (the window programs' chain) or joined into a
/// ring, site N-1 the neighbour of site 0.
inline constexpr int32_t FreeEnds = 0;
inline constexpr int32_t PeriodicEnds = 1;

/// How a step of a chain in a bath splits the bath from the rest: the
/// first-order scheme (the step with the friction in it, then a Wiener kick
/// to the velocities) of the files that hold it, or the second-order one
/// (half an exact Ornstein-Uhlenbeck step, the step without friction, the
/// other half). Files written before the scheme was recorded hold the first.
inline constexpr int32_t FirstOrderBath = 0;
inline constexpr int32_t SecondOrderBath = 1;

/// The model and run parameters of one chain.
struct ModelParamsRecord {
  int32_t N = 0;
  double eta = 0.0;
  double kappa = 0.0;
  double wSquared = 0.0;
  double kappaW2 = 0.0;  // always the double product wSquared * kappa
  double wPrime = 0.0;
  double delta = 0.0;
  double etaII0 = 0.0;  // the uniform on-site energy every site starts with
  double h = 0.0;
  int32_t Max_t = 0;
  int32_t Nt = 0;
  int32_t refreshEvery = 0;
  // Beyond the window programs' model; 0 is the plain model in each.
  double disorder = 0.0;     // W: site energies etaII0 + uniform in [-W/2, W/2]
  int32_t seed = 0;          // keys the disorder and the bath's noise
  int32_t ends = FreeEnds;   // FreeEnds or PeriodicEnds
  double temperature = 0.0;  // T of the bath on the oscillators, k_B = 1
  // Matters only with a temperature; a new run takes the second-order scheme.
  int32_t bathScheme = SecondOrderBath;  // FirstOrderBath or SecondOrderBath
};

/// Sets the derived values: kappaW2 = wSquared * kappa and Nt from Max_t and h.
void DeriveModelParams(ModelParamsRecord& params);

/// Max_t / h formed in 80-bit extended precision, before truncation.
long double StepRatio(int32_t maxT, double h);

/// The number of time steps: StepRatio truncated toward zero. With h = 0.01
/// this is 999999 for Max_t = 10000, where plain double would give 1000000.
int32_t ComputeNt(int32_t maxT, double h);
