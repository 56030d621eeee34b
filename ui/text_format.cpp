#include "ui/text_format.h"

#include <charconv>

std::string FormatFixed(double value, int decimals) {
  // Wide enough for any double in fixed notation with a few decimals.
  char text[400];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";
  return std::string(text, end);
}

std::string FormatFixed(double value, int decimals, int width) {
  std::string text = FormatFixed(value, decimals);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}
