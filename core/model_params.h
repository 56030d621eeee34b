#pragma once

#include <cstdint>

/// Capacity of every per-site array; per-equation arrays hold four rows a site.
inline constexpr int32_t MaxSites = 20000;
inline constexpr int32_t MaxEquations = 4 * MaxSites;

/// The model and run parameters of the one run a process makes.
struct ModelParamsRecord {
  int32_t N;
  double eta;
  double kappa;
  double wSquared;
  double kappaW2;  // always the double product wSquared * kappa
  double wPrime;
  double delta;
  double etaII[MaxSites];
  double etaII0;
  double etaIIMean;   // reported only, never assigned
  double etaIISigma;  // reported only, never assigned
  double h;
  int32_t Max_t;
  int32_t Nt;
  int32_t refreshEvery;
};

extern ModelParamsRecord ModelParams;

/// Max_t / h formed in 80-bit extended precision, before truncation.
long double StepRatio(int32_t maxT, double h);

/// The number of time steps: StepRatio truncated toward zero. With h = 0.01
/// this is 999999 for Max_t = 10000, where plain double would give 1000000.
int32_t ComputeNt(int32_t maxT, double h);
