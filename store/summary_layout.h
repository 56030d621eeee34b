#pragma once

#include <span>
#include <string>
#include <vector>

#include "store/data_layout.h"
#include "store/summary_record.h"

/// The layout of a sweep's summary.h5 and of an ensemble's: every dataset,
/// group and attribute, each named once here, with its stored type, the
/// rule of its shape and its meaning. Its writer and its reader
/// (store/summary_file.h) go by this table, as a run's data file goes by
/// DataFileLayoutTable. NAME stands for a varied parameter's name, COLUMN
/// for a summary column's.

// The root's attributes.
inline constexpr const char* SummaryVariedAttribute = "varied";  // the varied names, by commas
// VersionAttribute: of the chainsim that collected it (older files lack it).

// Datasets of one value a point, besides the summary columns.
inline constexpr const char* SummaryEndDataset = "end";
inline constexpr const char* SummaryReasonDataset = "reason";

// Groups: varied/NAME, standard_error/COLUMN (an ensemble's), the grid's
// shape of every column grid/COLUMN and each axis's values axes/NAME.
inline constexpr const char* SummaryVariedGroup = "varied";
inline constexpr const char* StandardErrorGroup = "standard_error";
inline constexpr const char* SummaryGridGroup = "grid";
inline constexpr const char* SummaryAxesGroup = "axes";

// Attributes of the grid's datasets and of the axes.
inline constexpr const char* GridGapAttribute = "gap";      // of a whole-number column: -1
inline constexpr const char* AxisScaleAttribute = "scale";  // "log" or "linear"
// Attributes of the grid itself besides ProfileAttribute, PrecisionAttribute,
// InitialAttribute, InitialSchemeParameter and the shared parameters.
inline constexpr const char* AveragedOverAttribute = "averaged_over";

/// The most points a summary holds: a sweep's plan has no more.
inline constexpr uint64_t MaxSummaryPoints = 1000000;

/// The numeric columns of a summary, in file order, with their fields.
struct SummaryColumn {
  const char* name;
  double PointSummary::*field;
  /// Whole numbers: stored as integers in the grid, -1 for a gap.
  bool whole;
};
inline constexpr SummaryColumn SummaryColumns[] = {
    {"steps", &PointSummary::steps, true},
    {"t", &PointSummary::t, false},
    {"norm", &PointSummary::norm, false},
    {"X", &PointSummary::X, false},
    {"P", &PointSummary::P, false},
    {"E", &PointSummary::E, false},
    {"max_probability", &PointSummary::maxProbability, false},
    {"polarons", &PointSummary::polarons, true},
    {"peak_site", &PointSummary::peakSite, true},
    {"width", &PointSummary::width, false},
    {"start_probability", &PointSummary::startProbability, false},
    {"msd", &PointSummary::msd, false},
    {"P_mean_second_half", &PointSummary::P_mean, false},
    {"P_min", &PointSummary::P_min, false},
    {"P_max", &PointSummary::P_max, false},
    {"peak_probability_mean_second_half", &PointSummary::peak_mean, false},
    {"peak_probability_min", &PointSummary::peak_min, false},
    {"peak_probability_max", &PointSummary::peak_max, false},
    {"trapping_time", &PointSummary::trapping_time, false},
    {"msd_mean_second_half", &PointSummary::msd_mean, false},
    {"diffusion", &PointSummary::diffusion, false},
};

/// The shape of a summary's dataset or attribute.
enum class SummaryShape {
  Single,  // one value (an attribute)
  Points,  // one value a point, in the points' order
  Axis,    // one value for each value the varied parameter takes
  Grid,    // one axis a varied parameter, in plan order, the last fastest
};

/// One entry of the summary's layout.
struct SummaryEntry {
  std::string name;  // a path from the root; NAME and COLUMN as above
  /// nullptr for a dataset or an attribute of the root, else the object
  /// (a path with NAME or COLUMN) the attribute belongs to.
  const char* owner;
  bool dataset;
  LayoutType type;
  SummaryShape shape;
  bool always;  // every summary has it (else: an ensemble's, a grid's or a newer one's)
  std::string meaning;
};

/// Every entry: the root's attributes, the datasets of one value a point,
/// the standard errors, then the grid and its axes with their attributes.
/// Made anew at each call: the process keeps no state of its own.
std::vector<SummaryEntry> SummaryLayoutTable();

/// The shape rule as the manual writes it.
const char* SummaryShapeText(SummaryShape shape);
