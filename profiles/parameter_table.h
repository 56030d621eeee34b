#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model_params.h"

/// What a parameter is for, which decides where it appears.
enum class ParameterRole {
  Model,    // the physics: set by --set, shown under every picture
  Run,      // how long and how often: set by --set
  Derived,  // formed from the others (DeriveModelParams); never set
};

/// The range rule of a real parameter; every real must also be finite.
enum class RealRule { AnyFinite, NotZero, Positive, NotNegative };

/// One model parameter: its name as options, files and pictures spell it,
/// the field of ModelParamsRecord that holds it, and its range.
struct ParameterSpec {
  const char* name;
  ParameterRole role;
  int32_t ModelParamsRecord::*integer;  // exactly one of integer and real
  double ModelParamsRecord::*real;
  int64_t low;  // integers: the range, both ends included
  int64_t high;
  RealRule rule;
  // Files written before the parameter existed lack it: an absent attribute
  // is 0, the plain model.
  bool absentIsZero;

  bool IsInteger() const { return integer != nullptr; }
  /// The value in the record, as a double.
  double ValueIn(const ModelParamsRecord& params) const;
  /// Why the value is out of range, or nothing if it is in range.
  std::optional<std::string> Refusal(double value) const;
  /// Sets the value, which must be in range (and whole for an integer).
  void Assign(ModelParamsRecord& params, double value) const;
};

/// Every parameter of ModelParamsRecord, in the order reports list them.
std::span<const ParameterSpec> ModelParameters();

/// The parameter of that name, or nullptr.
const ParameterSpec* FindParameter(std::string_view name);

/// The words --set ends= takes, for FreeEnds and PeriodicEnds.
inline constexpr const char* EndsParameter = "ends";
const char* EndsName(int32_t ends);

/// The words --set bathScheme= takes, for FirstOrderBath and SecondOrderBath.
inline constexpr const char* BathSchemeParameter = "bathScheme";
const char* BathSchemeName(int32_t scheme);

/// The name under which options and files give the initial scheme.
inline constexpr const char* InitialSchemeParameter = "initialScheme";
