#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stop_token.h"
#include "store/compression.h"

/// The largest grid a plan may have: a file per point must stay countable.
inline constexpr int64_t MaxPoints = 1000000;

/// One varied parameter of a sweep and its values, as --set would take them.
/// A log-spaced range is drawn on a log axis.
struct VariedParameter {
  VariedParameter() = default;
  VariedParameter(std::string name, std::vector<std::string> values, bool log = false)
      : name(std::move(name)), values(std::move(values)), log(log) {}

  std::string name;
  std::vector<std::string> values;
  bool log = false;
};

/// A grid of runs of one profile: the product of the varied values, the last
/// varying fastest, numbered from 0, every point with the same fixed settings.
struct SweepPlan {
  std::string profile;
  std::vector<std::string> fixed;  // NAME=VALUE, applied before the varied values
  std::vector<VariedParameter> varied;
  std::string initial;  // --initial of every point; empty: the profile's scheme
  // The SHA-256 of a state: file's content at planning; the runs refuse a
  // file that has changed since. Empty for other starts and older plans.
  std::string initialSha256;
  std::string precision = "double";
  std::string fields = "probability";
  int32_t every = 1;
  std::string compress = CompressionName(DefaultCompression);  // none or a level
  std::string version;

  int64_t PointCount() const;
  /// The NAME=VALUE settings of point p: the fixed ones, then one per varied name.
  std::vector<std::string> SettingsOf(int64_t point) const;
  /// The value of each varied parameter at point p, in the order of `varied`.
  std::vector<std::string> VariedValuesOf(int64_t point) const;
  /// The same values as numbers, as the run reads them: a scheme is its
  /// place in InitialScheme (StaggeredPhase 0, FlatReal 1).
  std::vector<double> VariedNumbersOf(int64_t point) const;
  /// The values of varied parameter i, as numbers as VariedNumbersOf gives them.
  std::vector<double> AxisNumbers(size_t i) const;
};

/// The values of one --vary VALUES: a list "1,2,4", a range "START:STOP:COUNT"
/// (COUNT values, both ends included, each printed so that it reads back
/// exactly) or a range "START:STOP:COUNT:log" whose values are evenly spaced
/// in their logarithm (START and STOP above 0). Throws UsageError for a
/// malformed list or range.
std::vector<std::string> ParseVarySpec(std::string_view name, std::string_view given);
/// The same as a varied parameter, with whether its range was log-spaced.
VariedParameter ParseVaried(std::string_view name, std::string_view given);

/// Checks every fixed and varied setting against the profile the way --set
/// does, the size of the grid (at most 1000000 points), and every point's
/// combination as a run; throws UsageError naming the first bad one. A
/// stop requested of the token meanwhile ends the check early, which can
/// take a minute for the largest plans: the caller ends on it.
void CheckPlan(const SweepPlan& plan, const StopToken& stop);

/// Names a state: start so that the plan runs from any folder, a job
/// script's among them: the file's absolute path, and its SHA-256 in
/// initialSha256. Throws UsageError if the file cannot be read as a state.
void PinInitialState(SweepPlan& plan);

/// Throws UsageError if the state file of a state: start no longer has the
/// content the plan was made with (initialSha256), given the SHA-256 it has.
void CheckInitialState(const SweepPlan& plan, const std::string& sha256);

/// The plan as sweep.json holds it, with the numbered points.
std::string PlanToJson(const SweepPlan& plan);
/// Reads sweep.json; throws UsageError if it is not one, or if the token
/// stops the parse of a large plan.
SweepPlan PlanFromJson(const std::string& text, const StopToken& stop);

/// A shard "I/K" of the points: the points with index mod K = I.
struct Shard {
  int64_t index = 0;
  int64_t count = 1;
  bool Holds(int64_t point) const { return point % count == index; }
};
/// Parses "I/K" with 0 <= I < K; throws UsageError.
Shard ParseShard(std::string_view text);

/// The zero-padded file stem of a point: 000042.
std::string PointName(int64_t point);
