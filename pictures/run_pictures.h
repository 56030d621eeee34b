#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pictures/picture_options.h"
#include "store/data_file_reader.h"

/// The line under every picture: the profile, the model's parameters, the
/// initial scheme, the arithmetic and how the run ended.
std::string FootLine(const RunRecord& run);

/// The state the run started from, as the pictures draw it: from the file's
/// initial_state, or, in a file older than that dataset, built again from
/// the initial scheme it names (empty when it started elsewhere and does not
/// say where).
struct StartProfile {
  std::vector<double> probability;   // |b_n|^2, N values, or empty
  std::vector<double> displacement;  // u_n, N values, or empty
};
StartProfile StartOf(const RunRecord& run);

/// Whether the run's pictures over time take a log time axis: as asked,
/// and when asked for the automatic choice, if the peak probability first
/// rises to TrappingThreshold within the first tenth of the run. A run with
/// fewer than two kept refreshes after t = 0 has a linear axis.
bool TimeAxisIsLog(const RunRecord& run, TimeAxis axis);

/// The most cells the space-time map is gathered into as the rows are read:
/// a picture's pixels, which the map's rectangle lies within.
inline constexpr size_t MapCellsUp = 500;
inline constexpr size_t MapCellsAcross = 900;

/// What the pictures draw of a run's |b_n|^2 rows, gathered as the rows go
/// by, so that a picture holds its cells and not the run's rows.
struct RunSiteRows {
  std::vector<double> P, peak;  // the participation and largest |b_n|^2 of each row
  bool logTime = false;         // the time axis of the pictures over time
  /// The space-time map: mapRows x mapColumns cells, row after row from the
  /// earliest, each the largest |b_n|^2 of the rows and sites it gathers.
  /// They span the sites 0.5 .. N + 0.5 and timeLow .. timeHigh on the time
  /// axis (log10 t on a log axis).
  std::vector<double> map;
  size_t mapRows = 0, mapColumns = 0;
  double timeLow = 0, timeHigh = 0;
  std::vector<double> lastRow;  // |b_n|^2 of the last row, N values
};

/// Hands every row of |b_n|^2 of a run, N values, to its argument in order.
using ProbabilityRows = std::function<void(const std::function<void(const double* row)>&)>;

/// Gathers what the pictures draw of the run's rows: P and the peak as the
/// file keeps them, or from a pass over the rows in a file older than
/// them; the time axis, chosen as TimeAxisIsLog does; then the map and the
/// last row from another pass.
RunSiteRows GatherSiteRows(const RunRecord& run, TimeAxis axis, const ProbabilityRows& rows);

/// Draws the pictures of a run into the folder, which must exist, in the
/// formats asked for, and returns their file names: the probability
/// profile at the end with the one at the start, the displacement profile
/// (if the file has the final state), the space-time map of |b_n|^2, X(t),
/// P(t), the peak probability and E(t) with its terms. Rendered offscreen
/// with the window programs' charts, so no display is needed. Throws
/// std::runtime_error if a picture cannot be written. The record's
/// probability rows are not used: `rows` holds what is drawn of them.
std::vector<std::string> DrawRunPictures(const RunRecord& run, const RunSiteRows& rows,
                                         const std::string& folder,
                                         const PictureOptions& options = {});

/// The same for a record that holds its probability rows.
std::vector<std::string> DrawRunPictures(const RunRecord& run, const std::string& folder,
                                         const PictureOptions& options = {});
