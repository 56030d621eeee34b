#pragma once

#include <cstdint>

#include "core/model_params.h"
#include "core/precision.h"

// The temperature bath on the oscillators. Each oscillator obeys the
// Langevin equation of its own energy kappaW2 (V^2 + wSquared u^2) / 2:
// dV = (... - wPrime V) dt + sqrt(2 wPrime T / kappaW2) dW. A step splits
// the bath from the rest in one of two schemes (ModelParamsRecord's
// bathScheme):
//
// - first order: the Runge-Kutta step of the deterministic equations, the
//   friction in them, then to each V_n the Wiener increment of the step,
//   sqrt(2 wPrime T h / kappaW2) xi_n with xi_n standard normal. Its
//   oscillators settle at kappaW2 <V^2> = T (1 + wPrime h) to first order.
// - second order: half a step of the friction and noise alone, solved
//   exactly (an Ornstein-Uhlenbeck step, V -> a V + s xi with a = exp(-wPrime
//   h / 2) and s^2 = (1 - a^2) T / kappaW2), the Runge-Kutta step without
//   friction, then the other half with noise of its own. Each half keeps
//   the velocities' Boltzmann distribution as it is, and the step in between
//   keeps the whole canonical one up to its own error in h^4: the
//   oscillators' temperature is T to that error, not to O(h).
//
// Every value depends on nothing but (seed, site, step): sites 4m to 4m+3
// take the four values NormalQuad gives of block m of the scheme's stream
// at that step, for the chain's seed, in every vector code.

/// The size of the first-order scheme's kick: sqrt(2 wPrime T h / kappaW2).
double BathKickScale(const ModelParamsRecord& params);

/// Adds the first-order scheme's kicks of step `step` to velocity[0 .. N-1],
/// in the vector code given (the values are the same in every code).
void AddBathKicks(const ModelParamsRecord& params, int64_t step, double* velocity,
                  VectorCode code = VectorCode::Sse2);

/// An exact Ornstein-Uhlenbeck half step, V -> decay V + spread xi.
struct BathHalfStep {
  double decay;   // exp(-wPrime h / 2)
  double spread;  // sqrt((1 - exp(-wPrime h)) T / kappaW2)
};

/// The half step of these parameters, its exponentials formed by additions,
/// multiplications and divisions alone, so that its bits do not depend on
/// the machine's mathematical library.
BathHalfStep BathHalfStepOf(const ModelParamsRecord& params);

/// Which half of the second-order scheme's step.
enum class BathHalf { Opening, Closing };

/// The second-order scheme's half step `half` of step `step` on
/// velocity[0 .. N-1], in the vector code given (the same values in every
/// code).
void BathHalfStepVelocities(const ModelParamsRecord& params, int64_t step, BathHalf half,
                            double* velocity, VectorCode code = VectorCode::Sse2);

/// exp(x) - 1 for x <= 0, to a few units of the last place: its series
/// near 0, beyond from exp(x) by a reduction to 2^k exp(r), |r| <= ln 2 / 2.
double BathExpMinusOne(double x);
