/*
 * Applies one NAME=VALUE override to a program profile and checks that the profile can be run.
 * ApplySetting splits the text at the first '=' and parses the value as a finite real or as a
 * whole number within bounds. Any refusal throws a UsageError that quotes the assignment.
 * CheckRunnable judges what no single setting decides: the combination of Max_t and h, and the
 * product of kappa and wSquared.
 */
#include "cli/run_settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/model_params.h"

namespace {

[[noreturn]] void Refuse(std::string_view name, std::string_view value, std::string_view why) {
  throw UsageError("--set " + std::string(name) + "=" + std::string(value) + ": " +
                   std::string(why));
}

double ParseReal(std::string_view name, std::string_view text) {
  double value = 0.0;
  // from_chars reads without a locale or leading spaces. Any trailing byte leaves end short of the
  // text's end, and the value is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text is refused here as well. A double too large to hold sets a nonzero error and also
  // lands here. Text such as "inf" or "nan" parses but is then refused as not finite.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    Refuse(name, text, "not a number");
  }
  if (!std::isfinite(value)) Refuse(name, text, "must be finite");
  return value;
}

int32_t ParseInteger(std::string_view name, std::string_view text, int32_t low, int32_t high) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out-of-range input is not treated as malformed here. For example, N=99999999999999999999 falls
  // through and is reported below as "must be between 2 and ...".
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    Refuse(name, text, "not a whole number");
  }
  if (error == std::errc::result_out_of_range || value < low || value > high) {
    Refuse(name, text, "must be between " + std::to_string(low) + " and " + std::to_string(high));
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void ApplySetting(ProgramProfile& profile, std::string_view assignment) {
  // Only the first '=' splits, so the value may itself contain '='. "h=" gives an empty value,
  // which is refused as not a number.
  const auto equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw UsageError("--set " + std::string(assignment) + ": expected NAME=VALUE");
  }
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view value = assignment.substr(equals + 1);
  constexpr int32_t intMax = std::numeric_limits<int32_t>::max();

  if (name == "N") {
    profile.N = ParseInteger(name, value, 2, MaxSites);
  } else if (name == "eta") {
    profile.eta = ParseReal(name, value);
  } else if (name == "kappa") {
    profile.kappa = ParseReal(name, value);
  } else if (name == "wSquared") {
    profile.wSquared = ParseReal(name, value);
    // Only exactly 0 is refused. Negative squared frequencies are accepted, as in
    // SquaredFrequencyRule.
    if (profile.wSquared == 0.0) Refuse(name, value, "must not be 0");
  } else if (name == "wPrime") {
    profile.wPrime = ParseReal(name, value);
  } else if (name == "delta") {
    profile.delta = ParseReal(name, value);
  } else if (name == "etaII0") {
    profile.etaII0 = ParseReal(name, value);
  } else if (name == "h") {
    profile.h = ParseReal(name, value);
    // The negated comparison refuses 0 and every negative value.
    if (!(profile.h > 0.0)) Refuse(name, value, "must be greater than 0");
  } else if (name == "Max_t") {
    // Here Max_t is taken only as a whole number of at least 1.
    profile.Max_t = ParseInteger(name, value, 1, intMax);
  } else if (name == "refreshEvery") {
    profile.refreshEvery = ParseInteger(name, value, 1, intMax);
  } else if (name == "initialScheme") {
    if (value == "StaggeredPhase") {
      profile.initialScheme = InitialScheme::StaggeredPhase;
    } else if (value == "FlatReal") {
      profile.initialScheme = InitialScheme::FlatReal;
    } else {
      Refuse(name, value, "must be StaggeredPhase or FlatReal");
    }
  } else {
    // Enumerated and derived parameters such as ends, disorder or Nt are not handled by this
    // chain, so they are refused as unknown.
    throw UsageError("--set " + std::string(assignment) + ": unknown parameter '" +
                     std::string(name) + "'");
  }
}

void CheckRunnable(const ProgramProfile& profile) {
  // The loop counts to Nt + 1, which must still fit a 32-bit integer.
  const long double ratio = StepRatio(profile.Max_t, profile.h);
  // The negated comparison refuses a NaN ratio as well as one at or above the 32-bit maximum.
  if (!(ratio < static_cast<long double>(std::numeric_limits<int32_t>::max()))) {
    throw UsageError("Max_t / h = " + std::to_string(static_cast<double>(ratio)) +
                     " steps do not fit a 32-bit integer");
  }
  // The loop makes Nt - 1 steps: a run without one would mean nothing.
  if (ComputeNt(profile.Max_t, profile.h) < 2) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Max_t / h = %g makes no step (a run makes Nt - 1 steps, Nt = Max_t / h "
                  "rounded down)",
                  static_cast<double>(ratio));
    throw UsageError(text);
  }
  // Each factor can be finite while their product overflows. For example, kappa 1e200 with
  // wSquared 1e200 is refused here.
  if (!std::isfinite(profile.kappa * profile.wSquared)) {
    throw UsageError("kappa * wSquared is not a finite number");
  }
}
