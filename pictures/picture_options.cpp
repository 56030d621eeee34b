/*
 * Turns the pictures program's command-line words into a PictureOptions. ParsePictureOptions walks
 * the arguments once: it takes --no-captions and the three options that take a value, hands each
 * value to ParsePictureFormats, ParseTimeAxis or ParseContour, and passes every other argument to
 * rest in its order. A later --format or --time-axis replaces an earlier one, while each --contour
 * adds another request.
 */
#include "pictures/picture_options.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

TimeAxis ParseTimeAxis(const std::string& word) {
  if (word == "linear") return TimeAxis::Linear;
  if (word == "log") return TimeAxis::Log;
  if (word == "auto") return TimeAxis::Automatic;
  throw std::invalid_argument("--time-axis " + word + ": must be log, linear or auto");
}

ContourRequest ParseContour(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
    throw std::invalid_argument("--contour " + text + ": expected NAME=LEVEL[,LEVEL...]");
  }
  ContourRequest request;
  request.quantity = text.substr(0, equals);
  // `<=` lets a trailing comma produce an empty last item, which then throws: "E=0.1,0.5" gives
  // quantity "E" with levels 0.1 and 0.5, but "E=0.1," fails on ''.
  for (size_t start = equals + 1; start <= text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    double level = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + comma;
    const auto [end, error] = std::from_chars(first, last, level);
    // Rejects an empty item, text left after the number ("0.5x"), and the infinities or NaN that
    // from_chars would otherwise accept.
    if (first == last || error != std::errc() || end != last || !std::isfinite(level)) {
      throw std::invalid_argument("--contour " + text + ": '" + std::string(first, last) +
                                  "' is not a finite number");
    }
    request.levels.push_back(level);
    start = comma + 1;
  }
  return request;
}

PictureOptions ParsePictureOptions(const std::vector<std::string>& arguments,
                                   std::vector<std::string>& rest) {
  PictureOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--no-captions") {
      options.captions = false;
      continue;
    }
    if (argument != "--format" && argument != "--time-axis" && argument != "--contour") {
      rest.push_back(argument);
      continue;
    }
    // An option that takes a value and comes last has nothing to read, so it fails here rather
    // than reading past the end.
    if (i + 1 == arguments.size()) throw std::invalid_argument(argument + " needs a value");
    const std::string& value = arguments[++i];
    if (argument == "--format") {
      options.formats = ParsePictureFormats(value);
    } else if (argument == "--time-axis") {
      options.timeAxis = ParseTimeAxis(value);
    } else {
      options.contours.push_back(ParseContour(value));
    }
  }
  return options;
}
