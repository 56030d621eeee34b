/*
 * Picks round tick values for a log axis and labels them as text. Over more than 3.5 decades it
 * keeps only powers of ten; otherwise it uses 1, 2 and 5 per decade, and every digit when that
 * gives fewer than three ticks.
 */
#include "pictures/nice_ticks.h"

#include <cmath>
#include <cstdio>

namespace {

std::vector<double> TicksOf(double low, double high, const std::vector<double>& mantissas) {
  std::vector<double> ticks;
  // Decades run from the floor to the ceiling of the logarithms, so candidates at both ends are
  // tried and the range test drops the rest.
  for (int decade = static_cast<int>(std::floor(std::log10(low)));
       decade <= static_cast<int>(std::ceil(std::log10(high))); ++decade) {
    for (double mantissa : mantissas) {
      // Read from its decimal text, so that 0.2 is the double 0.2.
      char text[32];
      std::snprintf(text, sizeof text, "%ge%d", mantissa, decade);
      const double tick = std::strtod(text, nullptr);
      // The relative slack keeps a tick equal to an end, such as low itself, from being lost to
      // rounding.
      if (tick >= low * (1 - 1e-12) && tick <= high * (1 + 1e-12)) ticks.push_back(tick);
    }
  }
  return ticks;
}

}  // namespace

std::vector<double> NiceLogTicks(double low, double high) {
  // Empty for a low of zero or below, a reversed range, or NaN.
  if (!(low > 0) || !(high >= low)) return {};
  if (std::log10(high / low) > 3.5) return TicksOf(low, high, {1});
  std::vector<double> ticks = TicksOf(low, high, {1, 2, 5});
  if (ticks.size() < 3) ticks = TicksOf(low, high, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  return ticks;
}

QSharedPointer<QCPAxisTickerText> LogTicker(double low, double high) {
  auto ticker = QSharedPointer<QCPAxisTickerText>::create();
  for (double tick : NiceLogTicks(low, high)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", tick);
    ticker->addTick(tick, text);
  }
  return ticker;
}
