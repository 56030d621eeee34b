#pragma once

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

/// Draws the pictures of a run into the folder, which must exist, in the
/// formats asked for, and returns their file names: the probability
/// profile at the end with the one at the start, the displacement profile
/// (if the file has the final state), the space-time map of |b_n|^2, X(t),
/// P(t), the peak probability and E(t) with its terms. Rendered offscreen
/// with the window programs' charts, so no display is needed. Throws
/// std::runtime_error if a picture cannot be written.
std::vector<std::string> DrawRunPictures(const RunRecord& run, const std::string& folder,
                                         const PictureOptions& options = {});
