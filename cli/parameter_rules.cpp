/*
 * Checks each model parameter against its range and returns the reason it fails, or an empty
 * string when it passes.
 */
#include "cli/parameter_rules.h"

#include <cmath>

#include "core/model_params.h"

std::string SitesRule(int64_t N) {
  if (N < 2 || N > MaxSites) return "must be between 2 and " + std::to_string(MaxSites);
  return "";
}

std::string StepRule(double h) {
  if (!std::isfinite(h)) return "must be finite";
  if (!(h > 0.0)) return "must be greater than 0";
  return "";
}

std::string SquaredFrequencyRule(double wSquared) {
  if (!std::isfinite(wSquared)) return "must be finite";
  // -0.0 compares equal to 0.0, so it is refused too. Negative values pass.
  if (wSquared == 0.0) return "must not be 0";
  return "";
}

std::string FiniteRule(double value) { return std::isfinite(value) ? "" : "must be finite"; }
