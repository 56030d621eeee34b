#include "sweep/point_file.h"

#include <cstdio>
#include <string>

#include "profiles/parameter_table.h"
#include "profiles/program_profile.h"
#include "profiles/run_settings.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"

namespace {

[[noreturn]] void Differs(const char* name, const std::string& found, const std::string& planned) {
  throw DataFileError(std::string("attribute ") + name + " = " + found + " is not the plan's " +
                      planned + " for this point");
}

std::string Shown(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void ExpectText(const H5::H5File& file, const char* name, const std::string& planned) {
  const std::string found = file.attrExists(name) ? ReadText(file, name) : "";
  if (found != planned) Differs(name, "'" + found + "'", "'" + planned + "'");
}

}  // namespace

void CheckPointFileAgainstPlan(const H5::H5File& file, const SweepPlan& plan, int64_t point) {
  std::vector<std::optional<double>> values;
  for (const ParameterSpec& parameter : ModelParameters()) {
    double value = 0;
    file.openAttribute(parameter.name).read(H5::PredType::NATIVE_DOUBLE, &value);
    values.push_back(value);
  }
  CheckPointFileAgainstPlan(file, values, plan, point);
}

void CheckPointFileAgainstPlan(const H5::H5File& file,
                               const std::vector<std::optional<double>>& parameters,
                               const SweepPlan& plan, int64_t point) {
  const ProgramProfile* found = FindProfile(plan.profile);
  if (found == nullptr) throw DataFileError("the plan's profile '" + plan.profile + "' is unknown");
  ProgramProfile profile = *found;
  for (const std::string& setting : plan.SettingsOf(point)) ApplySetting(profile, setting);
  const ModelParamsRecord planned = ModelParamsOf(profile);

  ExpectText(file, ProfileAttribute, plan.profile);
  size_t i = 0;
  for (const ParameterSpec& parameter : ModelParameters()) {
    const std::optional<double> found = parameters.at(i++);
    if (!found) throw DataFileError(std::string("attribute ") + parameter.name + " is missing");
    const double value = *found;
    if (value != parameter.ValueIn(planned)) {
      Differs(parameter.name, Shown(value), Shown(parameter.ValueIn(planned)));
    }
  }
  const std::string scheme = SchemeName(profile.initialScheme);
  ExpectText(file, InitialSchemeParameter, scheme);
  ExpectText(file, InitialAttribute, plan.initial.empty() ? scheme : plan.initial);
  ExpectText(file, PrecisionAttribute, plan.precision);
  ExpectText(file, FieldsAttribute, plan.fields);
  int64_t every = 0;
  file.openAttribute(EveryAttribute).read(H5::PredType::NATIVE_INT64, &every);
  if (every != plan.every)
    Differs(EveryAttribute, std::to_string(every), std::to_string(plan.every));
}
