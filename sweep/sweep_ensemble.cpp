/*
 * Averages a collected sweep over one varied parameter. Points that agree on every other varied
 * value form a group, and each group becomes one point of a smaller sweep. That point holds, for
 * each summary column, the mean over the group's non-gap members, with the standard error in a
 * parallel list. WriteEnsembleSummary writes ensemble.csv with means and errors side by side, and
 * writes the means as an ordinary sweep summary in an ensemble subfolder.
 */
#include "sweep/sweep_ensemble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "profiles/run_settings.h"
#include "sweep/sweep_collect.h"

namespace fs = std::filesystem;

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/// The point's values without the one averaged over.
std::vector<double> Without(const std::vector<double>& values, size_t skipped) {
  std::vector<double> rest;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != skipped) rest.push_back(values[i]);
  }
  return rest;
}

/// The mean and its standard error of the values that are numbers.
std::pair<double, double> MeanAndError(const std::vector<double>& values) {
  double sum = 0;
  int64_t count = 0;
  for (const double value : values) {
    if (std::isnan(value)) continue;
    sum += value;
    ++count;
  }
  // With no numbers both results are NaN; with one there is a mean but no error, since a sample
  // variance needs two values.
  if (count == 0) return {Gap, Gap};
  const double mean = sum / count;
  if (count < 2) return {mean, Gap};
  double squares = 0;
  for (const double value : values) {
    if (!std::isnan(value)) squares += (value - mean) * (value - mean);
  }
  // The error is the sample standard deviation over the square root of count. For example, 1, 2, 3
  // and NaN give count 3, mean 2, squares 2 and an error of sqrt(2/2/3) ≈ 0.577.
  return {mean, std::sqrt(squares / (count - 1) / count)};
}

}  // namespace

EnsembleSummary AverageOver(const SweepSummary& summary, const std::string& name) {
  const auto found = std::find(summary.names.begin(), summary.names.end(), name);
  if (found == summary.names.end()) {
    throw UsageError("--average-over " + name + ": the sweep does not vary it");
  }
  const size_t skipped = static_cast<size_t>(found - summary.names.begin());
  EnsembleSummary ensemble;
  ensemble.over = name;
  SweepSummary& means = ensemble.means;
  means.profile = summary.profile;
  means.fixed = summary.fixed;
  means.precision = summary.precision;
  means.initial = summary.initial;
  means.averagedOver = name;
  for (size_t i = 0; i < summary.names.size(); ++i) {
    if (i == skipped) continue;
    means.names.push_back(summary.names[i]);
    means.axes.push_back(summary.axes[i]);
    // A logAxes shorter than names leaves the missing axes marked as not log-spaced.
    means.logAxes.push_back(i < summary.logAxes.size() ? summary.logAxes[i] : 0);
  }
  // The points of each combination of the others, in grid order.
  std::vector<std::vector<const PointSummary*>> members;
  // Points are grouped by exact equality of their remaining values. Each point scans the groups
  // found so far, and a group's index is the order in which its first member appears.
  for (const PointSummary& point : summary.points) {
    const std::vector<double> rest = Without(point.values, skipped);
    auto same = [&](const PointSummary& p) { return p.values == rest; };
    auto at = std::find_if(means.points.begin(), means.points.end(), same);
    if (at == means.points.end()) {
      PointSummary& added = means.points.emplace_back();
      added.point = static_cast<int64_t>(means.points.size()) - 1;
      added.values = rest;
      members.emplace_back();
      at = means.points.end() - 1;
    }
    members[at - means.points.begin()].push_back(&point);
  }
  for (size_t k = 0; k < means.points.size(); ++k) {
    PointSummary& mean = means.points[k];
    // The error row starts as a copy of the mean row, so it carries the same point index and
    // values.
    PointSummary& error = means.standardErrors.emplace_back(mean);
    int64_t finished = 0;
    for (const PointSummary* point : members[k]) finished += !point->IsGap();
    ensemble.runs.push_back(finished);
    // A group with no finished member is "missing", and MeanAndError leaves each of its columns
    // NaN.
    mean.end = error.end = finished == 0 ? "missing" : "averaged";
    for (const SummaryColumn& column : SummaryColumns) {
      std::vector<double> values;
      for (const PointSummary* point : members[k]) {
        // Gap points are left out entirely. A NaN from a finished point is skipped later by
        // MeanAndError, so the count behind each column can differ.
        if (!point->IsGap()) values.push_back(point->*column.field);
      }
      const auto [m, e] = MeanAndError(values);
      mean.*column.field = m;
      error.*column.field = e;
    }
  }
  return ensemble;
}

void WriteEnsembleSummary(const std::string& folder, const EnsembleSummary& ensemble) {
  const SweepSummary& means = ensemble.means;
  std::ostringstream csv;
  // The header is the remaining names, then runs, then a mean and an error for each column. Each
  // value row ends its names with a comma, and put writes a comma before each number.
  for (const std::string& name : means.names) csv << name << ",";
  csv << "runs";
  for (const SummaryColumn& column : SummaryColumns) {
    csv << "," << column.name << "_mean," << column.name << "_standard_error";
  }
  csv << "\n";
  char number[40];
  auto put = [&](double value) {
    if (std::isnan(value)) {
      csv << ",";
    } else {
      std::snprintf(number, sizeof number, ",%.17g", value);
      csv << number;
    }
  };
  for (size_t k = 0; k < means.points.size(); ++k) {
    for (const double value : means.points[k].values) {
      std::snprintf(number, sizeof number, "%.17g,", value);
      csv << number;
    }
    csv << ensemble.runs[k];
    for (const SummaryColumn& column : SummaryColumns) {
      put(means.points[k].*column.field);
      put(means.standardErrors[k].*column.field);
    }
    csv << "\n";
  }
  WriteSummaryFile((fs::path(folder) / "ensemble.csv").string(), csv.str());
  const fs::path inner = fs::path(folder) / "ensemble";
  // create_directories without an error_code throws std::filesystem::filesystem_error if it cannot
  // make the folder.
  fs::create_directories(inner);
  // The means carry averagedOver and their standard errors, so the inner summary.h5 records both.
  WriteSweepSummary(inner.string(), means);
}
