#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// What a sweep found at one point: how its run ended and, of its final
/// state at its t, the norm, X, P, E, the largest |b_n|^2 and the number of
/// polarons (CountPolarons). A point without a finished file is a gap: end "failed" or
/// "missing", every number NaN.
struct PointSummary {
  int64_t point = 0;
  std::vector<double> values;  // the varied parameters' values, in the plan's order
  std::string end;
  double steps, t, norm, X, P, E, maxProbability, polarons;

  bool IsGap() const { return end == "failed" || end == "missing"; }
};

struct SweepSummary {
  std::vector<std::string> names;  // the varied parameters
  std::vector<PointSummary> points;
};

/// The numeric columns of a summary, in file order, with their fields.
struct SummaryColumn {
  const char* name;
  double PointSummary::*field;
};
inline constexpr SummaryColumn SummaryColumns[] = {
    {"steps", &PointSummary::steps},
    {"t", &PointSummary::t},
    {"norm", &PointSummary::norm},
    {"X", &PointSummary::X},
    {"P", &PointSummary::P},
    {"E", &PointSummary::E},
    {"max_probability", &PointSummary::maxProbability},
    {"polarons", &PointSummary::polarons},
};

/// Reads DIR/summary.h5 as collect wrote it; throws std::runtime_error.
SweepSummary ReadSweepSummary(const std::string& path);
