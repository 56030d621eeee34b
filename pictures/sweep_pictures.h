#pragma once

#include <string>
#include <vector>

#include "sweep/sweep_summary.h"

/// Draws the pictures of a sweep's summary into the folder, which must
/// exist, and returns their file names: with one varied parameter the
/// participation number P and the number of polarons over it; with two a
/// heat map of each over the grid; with more, such a pair of heat maps for
/// each combination of the other parameters' values, at most MaxMapPairs.
/// Unfinished and failed points are gaps. Throws std::runtime_error if a
/// picture cannot be written.
std::vector<std::string> DrawSweepPictures(const SweepSummary& summary, const std::string& folder);

inline constexpr int MaxMapPairs = 20;
