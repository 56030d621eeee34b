#pragma once

#include <string>

#include "sweep/sweep_summary.h"

/// A sweep's summary averaged over one varied parameter (an ensemble over
/// seeds, say): one point per combination of the other varied parameters,
/// in grid order, holding each summary quantity's mean over the runs that
/// have it, in `means`; the standard error of that mean (the sample
/// standard deviation over the square root of the number of runs; NaN with
/// fewer than two) in `standardErrors`, point for point; and the runs that
/// finished, in `runs`. A point with no finished run is a gap ("missing").
struct EnsembleSummary {
  std::string over;
  SweepSummary means;
  std::vector<PointSummary> standardErrors;
  std::vector<int64_t> runs;
};

/// Throws UsageError unless `name` is a varied parameter of the summary.
EnsembleSummary AverageOver(const SweepSummary& summary, const std::string& name);

/// Writes DIR/ensemble.csv: the other varied parameters, runs, and for each
/// summary quantity NAME_mean and NAME_standard_error; and in DIR/ensemble/
/// summary.csv and summary.h5 of the means (what the pictures read), the
/// latter with the standard errors too.
void WriteEnsembleSummary(const std::string& folder, const EnsembleSummary& ensemble);
