#pragma once

#include <string>
#include <vector>

#include "pictures/picture_options.h"
#include "sweep/sweep_summary.h"

/// Draws the pictures of a sweep's summary into the folder, which must
/// exist, in the formats asked for, and returns their file names: one
/// picture for each quantity of the summary that has a value at some point,
/// named after its column (P.png, width.png, ...).
///
/// Varied parameters with a single value are fixed ones: they join the
/// foot line. With one varied parameter left the pictures are line plots
/// over it; with two of which one has at most MaxLines values and the
/// other at least three times as many, one line per value of the short
/// one; otherwise heat maps over the first two, with one map per quantity
/// for each combination of the other parameters' values, at most
/// MaxMapPairs. Cells and points lie at the parameters' true values, on
/// log axes where the plan's range was log-spaced; a quantity that spans a
/// decade or more where a log scale suits it (P, widths, times) takes a
/// log colour scale, a signed one a diverging map. Contour lines are drawn
/// at the levels asked for. Unfinished and failed points are hatched gaps.
/// Throws std::runtime_error if a picture cannot be written or a contour
/// names no quantity of the summary.
std::vector<std::string> DrawSweepPictures(const SweepSummary& summary, const std::string& folder,
                                           const PictureOptions& options = {});

inline constexpr int MaxMapPairs = 20;
inline constexpr size_t MaxLines = 4;
