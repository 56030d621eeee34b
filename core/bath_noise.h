#pragma once

#include <cstdint>

#include "core/model_params.h"
#include "core/precision.h"

// The temperature bath on the oscillators. Each oscillator obeys the
// Langevin equation of its own energy kappaW2 (V^2 + wSquared u^2) / 2:
// dV = (... - wPrime V) dt + sqrt(2 wPrime T / kappaW2) dW. A step makes
// the Runge-Kutta step of the deterministic equations, then adds to each
// V_n the Wiener increment of the step, sqrt(2 wPrime T h / kappaW2) xi_n
// with xi_n standard normal (a first-order splitting).

/// The size of the kick: sqrt(2 wPrime T h / kappaW2).
double BathKickScale(const ModelParamsRecord& params);

/// Adds the kicks of step `step` to velocity[0 .. N-1], in the vector code
/// given (the values are the same in every code). Sites 4m to 4m+3 take
/// the four values NormalQuad gives of block m of the bath's stream at that
/// step, for the chain's seed: the kicks depend on nothing but (seed, site,
/// step).
void AddBathKicks(const ModelParamsRecord& params, int64_t step, double* velocity,
                  VectorCode code = VectorCode::Sse2);
