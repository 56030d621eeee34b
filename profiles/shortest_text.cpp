#include "profiles/shortest_text.h"

#include <charconv>

std::string ShortestText(double value) {
  // The fewest digits that read back exactly, laid out as %g lays them out
  // (0.0001, 100, 1e-05), where %.1g would give 1e+02 for 100.
  char text[40];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, end.ptr);
}
