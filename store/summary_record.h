#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// What a sweep found at one point: how its run ended and, of its final
/// state at its t, the norm, X, P, E, the largest |b_n|^2 and the number of
/// polarons (CountPolarons). A point without a finished file is a gap: end "failed" or
/// "missing", every number NaN; so is one whose file cannot be read, is not
/// what the batch runner writes or holds another point's run: end "damaged".
struct PointSummary {
  int64_t point = 0;
  std::vector<double> values;  // the varied parameters' values, in the plan's order
  std::string end;
  double steps, t, norm, X, P, E, maxProbability, polarons;
  // Of the final state too: the peak site, the width, |b_K|^2 of a site:K
  // start, the mean squared displacement from the start.
  double peakSite, width, startProbability, msd;
  // Over the kept refreshes of the run: the mean over its second half (the
  // rows with t >= t_end / 2), the least and the largest of P and of the peak
  // probability; the t of the first kept refresh at which the peak
  // probability rose to TrappingThreshold from a refresh below it (NaN if it
  // never did).
  double P_mean, P_min, P_max, peak_mean, peak_min, peak_max, trapping_time;
  // The mean msd over the second half, and the diffusion coefficient D from
  // its rows there (DiffusionCoefficient); NaN for a file without msd.
  double msd_mean, diffusion;

  /// Why a point is a gap: its failure, or what is wrong with its file.
  std::string reason;

  bool IsGap() const { return end == "failed" || end == "missing" || end == "damaged"; }
};

/// What a sweep's summary holds (summary.h5, summary.csv), or an ensemble's.
struct SweepSummary {
  std::vector<std::string> names;  // the varied parameters
  std::vector<PointSummary> points;
  std::vector<std::vector<double>> axes;  // each varied parameter's values, in plan order
  std::vector<std::string> fixed;         // the plan's fixed NAME=VALUE settings
  std::string profile;
  std::vector<char> logAxes;  // whether each varied parameter's range is log-spaced
  std::string precision;      // the points' arithmetic, "exact" or "double"
  std::string initial;        // the plan's --initial; empty: the profile's scheme
  std::string version;        // of the chainsim that collected it; empty in older files
  // The varied parameter an ensemble's means are taken over: neither an axis
  // nor a value the points share. Empty for a sweep's own summary.
  std::string averagedOver;
  // What every point shares, "NAME = VALUE" as summary.h5 keeps it: the
  // profile's parameters with the fixed settings, the varied ones left out.
  std::vector<std::string> shared;
  // A summary averaged over an ensemble: each point's standard errors, in
  // the fields of its quantities; empty otherwise.
  std::vector<PointSummary> standardErrors;
};
