#pragma once

#include <string>

/// The shortest decimal that reads back as the same double: how a parameter
/// is shown wherever a person reads it (0.8, never 0.80000000000000004, and
/// never a rounding that names another value), a whole number in its digits.
std::string ShortestText(double value);
