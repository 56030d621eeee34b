#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <ostream>
#include <vector>

#include "profiles/program_profile.h"
#include "ui/platform/chart_series.h"

/// Starts the application object on Qt's offscreen platform (once per
/// process), clears a termination left by an earlier case and zeroes the
/// process-wide records, as at a program start.
void StartOffscreenApplication();

/// The profile with another final time, for short runs.
ProgramProfile WithMaxTime(const ProgramProfile& profile, int32_t maxT);

/// A copy of a series' points.
struct SeriesPoints {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<TColor> colors;
};
SeriesPoints PointsOf(const TChartSeries& series);

/// The points (n + 1, value[n]) for n = 0 .. N-1, all of one colour.
template <typename Value>
SeriesPoints SitePoints(const Value* value, int32_t N, TColor color) {
  SeriesPoints points;
  for (int32_t n = 0; n < N; ++n) {
    points.x.push_back(n + 1);
    points.y.push_back(static_cast<double>(value[n]));
    points.colors.push_back(color);
  }
  return points;
}

bool operator==(const SeriesPoints& a, const SeriesPoints& b);

// Readable failure messages for Qt's geometry types.
void PrintTo(const QPoint& point, std::ostream* out);
void PrintTo(const QSize& size, std::ostream* out);
void PrintTo(const QRect& rect, std::ostream* out);
