#pragma once

#include <string>
#include <vector>

#include "pictures/picture_file.h"

/// How the time axis of a run's pictures runs: in t, in log t, or in log t
/// when the charge is trapped early in the run (TimeAxisIsLog).
enum class TimeAxis { Linear, Log, Automatic };

/// Contour lines of one summary quantity at these levels.
struct ContourRequest {
  std::string quantity;
  std::vector<double> levels;
};

/// What the drawing is asked for beyond the data: chainsim-pictures'
/// options --format LIST, --time-axis log|linear|auto, (for a sweep)
/// --contour NAME=LEVEL[,LEVEL...], which may be given again, and
/// --no-captions, for a figure whose caption in a paper describes it.
struct PictureOptions {
  PictureFormats formats = {"png"};
  TimeAxis timeAxis = TimeAxis::Automatic;
  std::vector<ContourRequest> contours;
  bool captions = true;  // --no-captions: no title and no foot line
};

/// Reads --time-axis's word; throws std::invalid_argument.
TimeAxis ParseTimeAxis(const std::string& word);

/// Reads --contour's NAME=LEVEL[,LEVEL...]; throws std::invalid_argument.
ContourRequest ParseContour(const std::string& text);

/// Splits the arguments into the options above and the rest, in order;
/// throws std::invalid_argument for an option without its value or with a
/// bad one.
PictureOptions ParsePictureOptions(const std::vector<std::string>& arguments,
                                   std::vector<std::string>& rest);
