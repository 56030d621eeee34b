#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/chain.h"

/// Quantities derived from one state of a chain. They are read only: no
/// value of the run ever depends on them.
struct Diagnostics {
  double X;                  // centre of probability, sum of (n + 1) |b_n|^2
  double P;                  // participation number, (sum |b_n|^2)^2 / sum |b_n|^4
  double E_hop;              // 2 eta sum (Re b_n Re b_n+1 + Im b_n Im b_n+1)
  double E_site;             // sum (etaII[n] + tilt of n) |b_n|^2
  double E_coup;             // kappaW2 sum u_n |b_n|^2
  double E_osc;              // kappaW2 sum (V_n^2 / 2 + wSquared u_n^2 / 2)
  double E;                  // the sum of the four energies
  double peak_site;          // the site n (from 0) of the largest |b_n|^2, the first if several
  double peak_probability;   // that largest |b_n|^2
  double width;              // standard deviation of the position, sqrt(<n^2> - <n>^2)
  double start_probability;  // |b_K|^2 on the starting site K of a site:K start, else NaN
  double msd;                // mean squared displacement from the start, sum (n - n0)^2 |b_n|^2
};

inline constexpr int32_t DiagnosticsCount = 12;

/// The names of the Diagnostics fields, in their order, as files label them.
inline constexpr const char* DiagnosticsNames[DiagnosticsCount] = {"X",
                                                                   "P",
                                                                   "E_hop",
                                                                   "E_site",
                                                                   "E_coup",
                                                                   "E_osc",
                                                                   "E",
                                                                   "peak_site",
                                                                   "peak_probability",
                                                                   "width",
                                                                   "start_probability",
                                                                   "msd"};

/// What each field is, in the same order, for the files that keep them.
inline constexpr const char* DiagnosticsDescriptions[DiagnosticsCount] = {
    "centre of probability, sum of (n + 1) |b_n|^2; on a ring n followed across the seam",
    "participation number, (sum |b_n|^2)^2 / sum |b_n|^4",
    "hopping energy, 2 eta sum (Re b_n Re b_n+1 + Im b_n Im b_n+1)",
    "site energy, sum (etaII[n] + delta (n - N div 2)) |b_n|^2",
    "coupling energy, kappaW2 sum u_n |b_n|^2",
    "oscillator energy, kappaW2 sum (V_n^2 / 2 + wSquared u_n^2 / 2)",
    "total energy, E_hop + E_site + E_coup + E_osc",
    "peak site, the n (from 0) of the largest |b_n|^2",
    "peak probability, the largest |b_n|^2",
    "width, sqrt(sum n^2 |b_n|^2 / S - (sum n |b_n|^2 / S)^2) with S = sum |b_n|^2; on a ring "
    "about the packet, as X takes n",
    "probability on the starting site K of a site:K start, |b_K|^2; NaN for other starts",
    "mean squared displacement, sum (n - n0)^2 |b_n|^2 with n0 the centre of the run's start "
    "state; on a ring n as X takes it",
};

/// The position of msd in DiagnosticsNames.
inline constexpr int32_t MsdField = 11;
static_assert(std::string_view(DiagnosticsNames[MsdField]) == "msd");

/// The field of Diagnostics at position i of DiagnosticsNames.
double DiagnosticsField(const Diagnostics& diagnostics, int32_t i);

/// Diagnostics of a state of the chain laid out like one slot (row 4n + c),
/// with the chain's parameters, on-site energies and tilts. P is 0 for a
/// state without amplitude. X, the width and msd take the sites at their
/// positions (SiteWindow): on a ring about the centre the chain has
/// followed, so that a state near it is measured unwrapped; msd about the
/// chain's start centre.
Diagnostics ComputeDiagnostics(const Chain& chain, std::span<const double> state);
