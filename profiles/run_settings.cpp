/*
 * Turns one command-line override of the form NAME=VALUE into a change of a ProgramProfile, and
 * checks a finished profile as a whole before a run. ApplySetting handles the three named choices
 * itself and sends every other name through the parameter table, whose spec says whether the text
 * is parsed as an integer or a real, what range it must keep and which field it sets. Every
 * refusal is a UsageError whose text starts with "--set ", which the Python bindings strip.
 */
#include "profiles/run_settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "profiles/parameter_table.h"

namespace {

// Builds the one-line message "--set NAME=VALUE: why" and never returns, so callers use it as a
// statement with no return after it.
[[noreturn]] void Refuse(std::string_view name, std::string_view value, std::string_view why) {
  throw UsageError("--set " + std::string(name) + "=" + std::string(value) + ": " +
                   std::string(why));
}

double ParseReal(std::string_view name, std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "0.5x" stops at 'x' and is refused, as is an empty value,
  // and a value beyond double's range such as 1e400 comes back as result_out_of_range and is
  // refused too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    Refuse(name, text, "not a number");
  }
  return value;
}

/// A whole number, or a value outside every 32-bit range if it does not fit 64 bits.
double ParseInteger(std::string_view name, std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "10.5" reads as 10 and stops at '.', so a real given to an integer parameter is refused here.
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    Refuse(name, text, "not a whole number");
  }
  // A too-long integer, of either sign, becomes the largest double, far outside any 32-bit range.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::max();
  return static_cast<double>(value);
}

}  // namespace

void ApplySetting(ProgramProfile& profile, std::string_view assignment) {
  const auto equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw UsageError("--set " + std::string(assignment) + ": expected NAME=VALUE");
  }
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view text = assignment.substr(equals + 1);

  if (name == InitialSchemeParameter) {
    const std::optional<InitialScheme> scheme = SchemeNamed(text);
    if (!scheme) Refuse(name, text, "must be StaggeredPhase or FlatReal");
    profile.initialScheme = *scheme;
    return;
  }
  if (name == EndsParameter) {
    if (text != EndsName(FreeEnds) && text != EndsName(PeriodicEnds)) {
      Refuse(name, text, "must be free or periodic");
    }
    profile.ModelParams.ends = text == EndsName(PeriodicEnds) ? PeriodicEnds : FreeEnds;
    return;
  }
  if (name == BathSchemeParameter) {
    if (text != BathSchemeName(FirstOrderBath) && text != BathSchemeName(SecondOrderBath)) {
      Refuse(name, text, "must be first-order or second-order");
    }
    profile.ModelParams.bathScheme =
        text == BathSchemeName(FirstOrderBath) ? FirstOrderBath : SecondOrderBath;
    return;
  }
  const ParameterSpec* parameter = FindParameter(name);
  // Derived table entries are refused as if unknown, since they follow from other values.
  if (parameter == nullptr || parameter->role == ParameterRole::Derived) {
    throw UsageError("--set " + std::string(assignment) + ": unknown parameter '" +
                     std::string(name) + "'");
  }
  const double value = parameter->IsInteger() ? ParseInteger(name, text) : ParseReal(name, text);
  if (const std::optional<std::string> why = parameter->Refusal(value)) Refuse(name, text, *why);
  parameter->Assign(profile.ModelParams, value);
}

void CheckRunnable(const ProgramProfile& profile) {
  const ModelParamsRecord& p = profile.ModelParams;
  // The loop counts to Nt + 1, which must still fit a 32-bit integer.
  const long double ratio = StepRatio(p.Max_t, p.h);
  // Written as a negated less-than so that a NaN ratio, which compares false, is refused too.
  if (!(ratio < static_cast<long double>(std::numeric_limits<int32_t>::max()))) {
    char text[160];
    std::snprintf(text, sizeof text, "Max_t / h = %.6Lg steps do not fit a 32-bit integer", ratio);
    throw UsageError(text);
  }
  // The loop makes Nt - 1 steps: a run without one would mean nothing.
  if (ComputeNt(p.Max_t, p.h) < 2) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Max_t / h = %g makes no step (a run makes Nt - 1 steps, Nt = Max_t / h "
                  "rounded down)",
                  static_cast<double>(ratio));
    throw UsageError(text);
  }
  if (!std::isfinite(p.kappa * p.wSquared)) {
    throw UsageError("kappa * wSquared is not a finite number");
  }
}
