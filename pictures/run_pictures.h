#pragma once

#include <string>
#include <vector>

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

/// Draws the pictures of a run into the folder, which must exist, and
/// returns their file names: the probability profile at the end with the
/// one at the start, the displacement profile (if the file has the final
/// state), the space-time map of |b_n|^2, X(t) and E(t). Rendered offscreen
/// with the window programs' charts, so no display is needed. Throws
/// std::runtime_error if a picture cannot be written.
std::vector<std::string> DrawRunPictures(const RunRecord& run, const std::string& folder);
