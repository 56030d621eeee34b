#pragma once

#include <array>
#include <cstdint>

// Random numbers as a pure function of a key and a counter (the Philox4x32-10
// generator): the value for (seed, stream, index) is the same on every
// machine, in every thread and in any order it is asked for, so a run's
// bits do not depend on how it was split, stopped or continued.

/// What the numbers are for: each use draws from its own counters.
enum class RandomStream : uint32_t { SiteEnergies = 1, Bath = 2 };

/// The four 32-bit words of block `index` of the stream at `step`, for
/// `seed`.
std::array<uint32_t, 4> RandomBlock(uint64_t seed, RandomStream stream, uint32_t index,
                                    uint64_t step = 0);

/// A double in [0, 1) from 53 random bits.
inline double UnitInterval(uint32_t high, uint32_t low) {
  const uint64_t bits = (uint64_t{high} << 32 | low) >> 11;
  return static_cast<double>(bits) * 0x1p-53;
}

/// Two independent standard normal values from a block, by the Box-Muller
/// transform with a logarithm, a sine and a cosine of our own made of
/// additions, multiplications, a division and a square root: the results do
/// not depend on the mathematical library or on its instruction set.
std::array<double, 2> NormalPair(const std::array<uint32_t, 4>& block);
