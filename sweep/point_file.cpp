/*
 * Checks a point's data file against what the plan says for that point. The named profile is
 * copied, the point's settings are applied to it, and the file's attributes are compared with the
 * resulting parameters, scheme, initial condition, arithmetic, fields and every. The first
 * mismatch throws through Differs, with both values shown.
 */
#include "sweep/point_file.h"

#include <cstdio>
#include <string>

#include "profiles/parameter_table.h"
#include "profiles/program_profile.h"
#include "profiles/run_settings.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"

namespace {

[[noreturn]] void Differs(const char* name, const std::string& found, const std::string& planned) {
  throw DataFileError(std::string("attribute ") + name + " = " + found + " is not the plan's " +
                      planned + " for this point");
}

// %.17g prints enough digits for a double to round-trip, so two values that differ never print
// alike in the message.
std::string Shown(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void ExpectText(const CheckedDataFile& file, const char* name, const std::string& planned) {
  const std::string found = file.Text(name);
  if (found != planned) Differs(name, "'" + found + "'", "'" + planned + "'");
}

}  // namespace

void CheckPointFileAgainstPlan(const CheckedDataFile& file, const SweepPlan& plan, int64_t point) {
  const std::vector<std::optional<double>>& parameters = file.Layout().parameters;
  const ProgramProfile* found = FindProfile(plan.profile);
  if (found == nullptr) throw DataFileError("the plan's profile '" + plan.profile + "' is unknown");
  ProgramProfile profile = *found;
  for (const std::string& setting : plan.SettingsOf(point)) ApplySetting(profile, setting);
  const ModelParamsRecord planned = ModelParamsOf(profile);

  ExpectText(file, ProfileAttribute, plan.profile);
  // The file's parameters are indexed in the order ModelParameters() lists them; at() throws
  // std::out_of_range if the layout holds fewer.
  size_t i = 0;
  for (const ParameterSpec& parameter : ModelParameters()) {
    const std::optional<double> found = parameters.at(i++);
    if (!found) throw DataFileError(std::string("attribute ") + parameter.name + " is missing");
    const double value = *found;
    // The comparison is exact: the file must hold the very double that the plan's settings
    // produce.
    if (value != parameter.ValueIn(planned)) {
      Differs(parameter.name, Shown(value), Shown(parameter.ValueIn(planned)));
    }
  }
  const std::string scheme = SchemeName(profile.initialScheme);
  ExpectText(file, InitialSchemeParameter, scheme);
  // An empty plan.initial stands for the profile's own scheme, so the attribute is then expected
  // to equal the scheme's name.
  ExpectText(file, InitialAttribute, plan.initial.empty() ? scheme : plan.initial);
  ExpectText(file, PrecisionAttribute, plan.precision);
  ExpectText(file, FieldsAttribute, plan.fields);
  const int64_t every = file.Integer(EveryAttribute);
  if (every != plan.every)
    Differs(EveryAttribute, std::to_string(every), std::to_string(plan.every));
}
