#pragma once

#include <string>

/// printf's "%.<decimals>f" with "." as decimal point whatever the process
/// locale (Qt sets it from the environment): fixed point, rounded to nearest.
std::string FormatFixed(double value, int decimals);

/// printf's "%<width>.<decimals>f": the same, right-aligned with blanks in a
/// field of at least width characters.
std::string FormatFixed(double value, int decimals, int width);
