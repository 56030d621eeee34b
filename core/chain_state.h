#pragma once

#include <array>
#include <cstdint>
#include <vector>

/// The state of a chain and the work areas of its Runge-Kutta step, sized to
/// its 4N equations. Row j = 4n + c holds component c of site n: 0 Re b_n,
/// 1 Im b_n, 2 u_n, 3 V_n.
struct ChainStateRecord {
  // stateTable[slot][j]: slot 0 the current value, slot 1 the next value.
  std::array<std::vector<double>, 2> stateTable;
  // Added to every value EvalDerivative reads with increments: k1/2, k2/2, k3.
  std::vector<double> stageIncrement;
  // stageK[s][j]: k(s+1) of row j for the latest step, already times h.
  std::array<std::vector<double>, 4> stageK;
  double tiltTerm = 0.0;
  double t = 0.0;
};

inline constexpr int32_t CurrentSlot = 0;
inline constexpr int32_t NextSlot = 1;
