#include "profiles/shortest_text.h"

#include <cstdio>
#include <cstdlib>

std::string ShortestText(double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}
