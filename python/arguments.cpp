#include "python/arguments.h"

#include <string_view>

#include "cli/run_settings.h"
#include "profiles/parameter_table.h"

namespace {

std::string ProfileNames() {
  std::string names;
  const auto profiles = AllProfiles();
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (i > 0) names += i + 1 == profiles.size() ? " or " : ", ";
    names += profiles[i]->name;
  }
  return names;
}

/// The text `--set` would be given for the value.
std::string SettingText(std::string_view name, py::handle value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  // True and False are ints to Python, but no parameter is a truth value:
  // their names are refused as --set refuses them.
  if (PyBool_Check(value.ptr())) return py::str(value);
  if (PyIndex_Check(value.ptr())) {
    return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
  }
  PyObject* real = PyNumber_Float(value.ptr());
  if (real == nullptr) {
    PyErr_Clear();
    throw py::value_error(std::string(name) + "=" + std::string(py::repr(value)) +
                          ": not a number");
  }
  return py::repr(py::reinterpret_steal<py::object>(real));
}

}  // namespace

ProgramProfile ProfileWithParameters(const std::string& name, const py::kwargs& parameters) {
  const ProgramProfile* found = FindProfile(name);
  if (found == nullptr) {
    throw py::value_error("unknown profile '" + name + "': expected " + ProfileNames());
  }
  ProgramProfile profile = *found;
  try {
    for (const auto& [key, value] : parameters) {
      const std::string parameter = py::str(key);
      ApplySetting(profile, parameter + "=" + SettingText(parameter, value));
    }
    CheckRunnable(profile);
  } catch (const UsageError& error) {
    // The settings speak of --set; here the parameter is a keyword.
    std::string_view text = error.what();
    constexpr std::string_view option = "--set ";
    if (text.starts_with(option)) text.remove_prefix(option.size());
    throw py::value_error(std::string(text));
  }
  return profile;
}

Precision PrecisionOf(const std::string& precision) {
  const std::optional<Precision> named = PrecisionNamed(precision);
  if (!named) throw py::value_error("precision '" + precision + "': expected 'exact' or 'double'");
  return *named;
}

py::dict ParametersDict(const ModelParamsRecord& params, InitialScheme scheme) {
  py::dict dict;
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.IsInteger()) {
      dict[parameter.name] = params.*parameter.integer;
    } else {
      dict[parameter.name] = params.*parameter.real;
    }
  }
  dict[InitialSchemeParameter] = SchemeName(scheme);
  return dict;
}

py::object FloatingPointErrorOf(const FloatingPointFault& fault) {
  py::object error = py::handle(PyExc_FloatingPointError)(fault.what());
  error.attr("fault") = fault.fault();
  error.attr("t") = fault.t();
  return error;
}

void Raise(py::handle exceptionClass, const py::object& exception) {
  PyErr_SetObject(exceptionClass.ptr(), exception.ptr());
  throw py::error_already_set();
}
