#include "profiles/shortest_text.h"

#include <charconv>
#include <cmath>

std::string ShortestText(double value) {
  // The fewest digits that read back exactly, laid out as %g lays them out
  // (0.0001, 100, 1e-05), where %.1g would give 1e+02 for 100.
  char text[40];
  // A whole number is written out (1000000, never 1e+06): counts such as N
  // and Max_t read as counts. Below 10^15 its digits are exact.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    return std::string(text, end.ptr);
  }
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, end.ptr);
}
