#pragma once

#include <cstdint>

#include "core/chain_work.h"

/// Time derivative of variable j of the chain, read from `slot`, each value
/// plus its row's stage increment when `withIncrements`. Rounded to double.
/// Reads the tilt of site j / 4 from the chain's tiltTerm.
double EvalDerivative(const ChainWork& chain, int32_t slot, int32_t j, bool withIncrements);

/// One classical Runge-Kutta step of the whole chain from slot 0 into slot 1.
/// Sweeps site by site; gives the same bits as Rk4StepByRows.
void Rk4Step(ChainWork& chain);

/// Rk4Step and UpdateProbabilities in one, with the same bits, for the time
/// loop.
void Rk4StepWithProbabilities(ChainWork& chain);

/// The same step, one EvalDerivative call per row: the defining form, kept
/// as the yardstick the faster sweep is tested and measured against.
void Rk4StepByRows(ChainWork& chain);

/// values[j] = values[j] * factors[j % 4], formed in extended precision and
/// rounded to double, for the rows [0, rows), rows a multiple of 4: how a
/// stage's k is formed from its derivatives. The same bits with every code:
/// Sse2 forms the products in x87, Avx2 and Avx512 in double where that
/// gives the same bits, with fused multiply-add; a code the processor
/// cannot run (or without fused multiply-add) is taken as the widest it can.
void TimesStepRows(double* values, int32_t rows, const double (&factors)[4], VectorCode code);

/// One sixth rounded to the 64-bit significand (0xAAAAAAAAAAAAAAAB * 2^-66).
inline constexpr long double OneSixth = 1.0L / 6.0L;
static_assert(OneSixth == 0xAAAAAAAAAAAAAAABp-66L, "long double must be x87 extended precision");
