#pragma once

#include <cstdint>

#include "ui/platform/chart_series.h"

/// Appends the N points (n + 1, value(n)) of one profile to the series, in
/// site order, each with an empty label and the given colour. Never clears.
template <typename SiteValue>
void PlotSiteSeries(TChartSeries& series, int32_t N, SiteValue value, TColor color) {
  for (int32_t n = 0; n < N; ++n) {
    series.AddXY(static_cast<double>(n + 1), static_cast<double>(value(n)), "", color);
  }
}
