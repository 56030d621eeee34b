#pragma once

#include <cstdint>

#include "run/run_front_end.h"

/// Quantities derived from one state of the chain. They are read only: no
/// value of the run ever depends on them.
struct Diagnostics {
  double X;       // centre of probability, sum of (n + 1) |b_n|^2
  double P;       // participation number, (sum |b_n|^2)^2 / sum |b_n|^4
  double E_hop;   // 2 eta sum (Re b_n Re b_n+1 + Im b_n Im b_n+1)
  double E_site;  // sum (etaII[n] + tilt of n) |b_n|^2
  double E_coup;  // kappaW2 sum u_n |b_n|^2
  double E_osc;   // kappaW2 sum (V_n^2 / 2 + wSquared u_n^2 / 2)
  double E;       // the sum of the four energies
};

/// The names of the Diagnostics fields, in their order, as files label them.
inline constexpr const char* DiagnosticsNames[] = {"X",      "P",     "E_hop", "E_site",
                                                   "E_coup", "E_osc", "E"};
inline constexpr int32_t DiagnosticsCount = 7;

/// The field of Diagnostics at position i of DiagnosticsNames.
double DiagnosticsField(const Diagnostics& diagnostics, int32_t i);

/// Diagnostics of a state laid out like one slot of the state table (row
/// 4n + c), with the parameters in ModelParams. P is 0 for a state without
/// amplitude.
Diagnostics ComputeDiagnostics(const double* state);

/// Diagnostics of the newest state (the next-value slot) at a refresh,
/// computed at most once per refresh however many writers ask for them.
class RefreshDiagnostics {
 public:
  const Diagnostics& At(const RefreshPoint& point);

 private:
  int32_t step_ = -1;
  Diagnostics value_{};
};
