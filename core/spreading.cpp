#include "core/spreading.h"

#include <cmath>
#include <limits>
#include <numbers>

SiteWindow::SiteWindow(int32_t N, bool ring, double reference) : sites_(N) {
  if (!ring) return;
  const long double low = static_cast<long double>(reference) - N / 2.0L;
  shift_ = std::floor(low / N) * N;
  // Sites from the window's low end up keep their place past the shift;
  // those below it are a turn further on.
  split_ = static_cast<int32_t>(std::ceil(low - shift_));
}

double CentreAbout(std::span<const double> state, bool ring, double reference) {
  const int32_t N = static_cast<int32_t>(state.size() / 4);
  const SiteWindow window(N, ring, reference);
  long double norm = 0, position = 0;
  for (int32_t n = 0; n < N; ++n) {
    const long double re = state[4 * n], im = state[4 * n + 1];
    const long double probability = re * re + im * im;
    norm += probability;
    position += window.Offset(n) * probability;
  }
  if (!(norm > 0)) return (N - 1) / 2.0;
  return static_cast<double>(window.Shift() + position / norm);
}

double StartCentreOf(std::span<const double> state, bool ring) {
  if (!ring) return CentreAbout(state, false, 0.0);
  // The direction of the mean of e^(2 pi i n / N) is the centre of a packet
  // whichever sites it covers; the window about it then measures the
  // packet as a chain would.
  const int32_t N = static_cast<int32_t>(state.size() / 4);
  long double x = 0, y = 0;
  for (int32_t n = 0; n < N; ++n) {
    const long double re = state[4 * n], im = state[4 * n + 1];
    const long double probability = re * re + im * im;
    const long double angle = 2 * std::numbers::pi_v<long double> * n / N;
    x += probability * std::cos(angle);
    y += probability * std::sin(angle);
  }
  if (x == 0 && y == 0) return CentreAbout(state, false, 0.0);
  long double direction = std::atan2(y, x) * N / (2 * std::numbers::pi_v<long double>);
  if (direction < -0.5L) direction += N;
  return CentreAbout(state, true, static_cast<double>(direction));
}

double DiffusionCoefficient(std::span<const double> t, std::span<const double> msd) {
  constexpr double None = std::numeric_limits<double>::quiet_NaN();
  if (t.size() != msd.size() || t.empty()) return None;
  const double half = t.back() / 2;
  // Sums about the window's means, which keeps the slope's digits when t is large.
  long double count = 0, tSum = 0, msdSum = 0;
  for (size_t row = 0; row < t.size(); ++row) {
    if (!(t[row] >= half)) continue;
    ++count;
    tSum += t[row];
    msdSum += msd[row];
  }
  if (count < 2) return None;
  const long double tMean = tSum / count, msdMean = msdSum / count;
  long double tt = 0, tm = 0;
  for (size_t row = 0; row < t.size(); ++row) {
    if (!(t[row] >= half)) continue;
    tt += (t[row] - tMean) * (t[row] - tMean);
    tm += (t[row] - tMean) * (msd[row] - msdMean);
  }
  if (!(tt > 0)) return None;
  return static_cast<double>(tm / tt / 2);
}
