/*
 * Lists every model parameter in one table, built with Integer and Real so that exactly one of the
 * two field pointers is set. ValueIn, Refusal and Assign reach the record's field through that
 * pointer to member, and FindParameter searches the table by name.
 */
#include "profiles/parameter_table.h"

#include <cmath>
#include <limits>

namespace {

using M = ModelParamsRecord;
// Held as int64_t because the bounds of ParameterSpec are int64_t.
constexpr int64_t IntMax = std::numeric_limits<int32_t>::max();

// The real pointer stays null and the rule stays AnyFinite, which no integer check reads.
constexpr ParameterSpec Integer(const char* name, ParameterRole role, int32_t M::*field,
                                int64_t low, int64_t high, bool absentIsZero = false) {
  return {name, role, field, nullptr, low, high, RealRule::AnyFinite, absentIsZero};
}

// low and high stay 0, which no real check reads.
constexpr ParameterSpec Real(const char* name, ParameterRole role, double M::*field,
                             RealRule rule = RealRule::AnyFinite, bool absentIsZero = false) {
  return {name, role, nullptr, field, 0, 0, rule, absentIsZero};
}

// The order here is the order ModelParameters gives to reports.
constexpr ParameterSpec Table[] = {
    Integer("N", ParameterRole::Model, &M::N, 2, MaxSites),
    Real("eta", ParameterRole::Model, &M::eta),
    Real("kappa", ParameterRole::Model, &M::kappa),
    Real("wSquared", ParameterRole::Model, &M::wSquared, RealRule::NotZero),
    Real("kappaW2", ParameterRole::Derived, &M::kappaW2),
    Real("wPrime", ParameterRole::Model, &M::wPrime),
    Real("delta", ParameterRole::Model, &M::delta),
    Real("etaII0", ParameterRole::Model, &M::etaII0),
    Real("h", ParameterRole::Model, &M::h, RealRule::Positive),
    Integer("Max_t", ParameterRole::Run, &M::Max_t, 1, IntMax),
    Integer("Nt", ParameterRole::Derived, &M::Nt, 0, IntMax),
    Integer("refreshEvery", ParameterRole::Run, &M::refreshEvery, 1, IntMax),
    Real("disorder", ParameterRole::Model, &M::disorder, RealRule::NotNegative, true),
    Integer("seed", ParameterRole::Model, &M::seed, 0, IntMax, true),
    Integer(EndsParameter, ParameterRole::Model, &M::ends, FreeEnds, PeriodicEnds, true),
    Real("temperature", ParameterRole::Model, &M::temperature, RealRule::NotNegative, true),
    // A file written before the scheme was recorded ran the first-order one,
    // which is 0.
    Integer(BathSchemeParameter, ParameterRole::Model, &M::bathScheme, FirstOrderBath,
            SecondOrderBath, true),
};

}  // namespace

double ParameterSpec::ValueIn(const ModelParamsRecord& params) const {
  return IsInteger() ? params.*integer : params.*real;
}

std::optional<std::string> ParameterSpec::Refusal(double value) const {
  if (!std::isfinite(value)) return "must be finite";
  if (IsInteger()) {
    // 2.5 is refused here before the range check, so Assign only ever casts a whole number inside
    // low..high, and so inside int32_t.
    if (value != std::trunc(value)) return "not a whole number";
    // For N, 1 gives "must be between 2 and " followed by MaxSites.
    if (value < static_cast<double>(low) || value > static_cast<double>(high)) {
      return "must be between " + std::to_string(low) + " and " + std::to_string(high);
    }
    return std::nullopt;
  }
  if (rule == RealRule::NotZero && value == 0.0) return "must not be 0";
  // NaN is already refused above, so Positive refuses exactly 0 and below, while NotNegative
  // allows 0.
  if (rule == RealRule::Positive && !(value > 0.0)) return "must be greater than 0";
  if (rule == RealRule::NotNegative && !(value >= 0.0)) return "must not be negative";
  return std::nullopt;
}

void ParameterSpec::Assign(ModelParamsRecord& params, double value) const {
  if (IsInteger()) {
    // The cast drops any fraction; Refusal is what makes sure there is none.
    params.*integer = static_cast<int32_t>(value);
  } else {
    params.*real = value;
  }
}

std::span<const ParameterSpec> ModelParameters() { return Table; }

// Any value other than PeriodicEnds is named "free".
const char* EndsName(int32_t ends) { return ends == PeriodicEnds ? "periodic" : "free"; }

const char* BathSchemeName(int32_t scheme) {
  // Any value other than FirstOrderBath is named "second-order".
  return scheme == FirstOrderBath ? "first-order" : "second-order";
}

// The match is exact, letter case included.
const ParameterSpec* FindParameter(std::string_view name) {
  for (const ParameterSpec& parameter : Table) {
    if (name == parameter.name) return &parameter;
  }
  return nullptr;
}
