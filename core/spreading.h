#pragma once

#include <cstdint>
#include <span>

/// Where the charge is, for the spreading observables (X, width, msd).
///
/// On a chain the position of site n is n. On a ring a site has many
/// positions, n + kN; each measurement takes for every site the one in the
/// window of N positions centred on a reference, the centre the charge was
/// followed to, so that a packet is one piece however it lies across the
/// seam and its centre moves on continuously (unwrapped) as it goes round.
/// The window is only a choice of images: it changes no value of the run.

/// The positions of the sites about a reference: site n is at
/// Shift() + n, or Shift() + n + N for the sites below Split().
class SiteWindow {
 public:
  /// On a chain every site at n; on a ring the window
  /// [reference - N/2, reference + N/2).
  SiteWindow(int32_t N, bool ring, double reference);

  /// Whole multiple of N added to every site.
  long double Shift() const { return shift_; }
  /// The position of site n less Shift(): n, or n + N below the split.
  int32_t Offset(int32_t n) const { return n < split_ ? n + sites_ : n; }

 private:
  int32_t sites_;
  int32_t split_ = 0;
  long double shift_ = 0;
};

/// The centre sum m_n |b_n|^2 / sum |b_n|^2 of a state (row 4n + c) with the
/// sites at their positions m_n about the reference; (N - 1) / 2 for a state
/// without amplitude.
double CentreAbout(std::span<const double> state, bool ring, double reference);

/// The centre of a state on its own, with no centre to follow from: where
/// a run starts (n0 of msd). On a chain sum n |b_n|^2 / sum |b_n|^2; on a
/// ring the centre about the direction of sum |b_n|^2 e^(2 pi i n / N),
/// a position in [-1/2, N - 1/2) up to the packet's own extent.
double StartCentreOf(std::span<const double> state, bool ring);

/// The diffusion coefficient D of a run from its msd rows: half the
/// least-squares slope of msd against t over the rows with t >= t_end / 2
/// (t_end the last row's t), as msd = 2 D t in one dimension. NaN with
/// fewer than two such rows of different t, or rows of unequal count.
double DiffusionCoefficient(std::span<const double> t, std::span<const double> msd);
