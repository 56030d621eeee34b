/*
 * Converts the Python module's arguments into the program's own values, and turns results and
 * faults back into Python objects. Keyword parameters are rewritten as the text `--set` would
 * receive and fed through ApplySetting and CheckRunnable, so the module accepts and refuses what
 * the batch runner does, with each UsageError raised again as ValueError. InitialOf reads initial=
 * either as --initial text or as a flat array of 4N reals, may write a scheme into the profile it
 * is given, and checks the result on a trial chain of that profile. The other helpers build
 * parameter dicts, read-only views and FloatingPointError objects for the bindings.
 */
#include "python/arguments.h"

#include <pybind11/numpy.h>

#include <string_view>
#include <vector>

#include "profiles/initial_text.h"
#include "profiles/parameter_table.h"
#include "profiles/run_settings.h"

namespace {

std::string ProfileNames() {
  std::string names;
  const auto profiles = AllProfiles();
  for (size_t i = 0; i < profiles.size(); ++i) {
    // Joins the names as "a, b, c or d": " or " goes before the last name and ", " before the
    // others, and a single profile gives just its name.
    if (i > 0) names += i + 1 == profiles.size() ? " or " : ", ";
    names += profiles[i]->name;
  }
  return names;
}

/// The text `--set` would be given for the value.
std::string SettingText(std::string_view name, py::handle value) {
  // The scheme is a name; every other parameter is a number, and a str that
  // spells one ('1') is a slip, not a number.
  if (name == InitialSchemeParameter || name == EndsParameter || name == BathSchemeParameter) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    throw py::value_error(std::string(name) + " must be a str, not " +
                          std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
    throw py::value_error(std::string(name) + "=" + std::string(py::repr(value)) +
                          ": a number is expected, not a " +
                          std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  if (PyComplex_Check(value.ptr())) {
    throw py::value_error(std::string(name) + "=" + std::string(py::repr(value)) +
                          ": a real number is expected, not a complex one");
  }
  // True and False are ints to Python, but no parameter is a truth value:
  // their names are refused as --set refuses them.
  if (PyBool_Check(value.ptr())) return py::str(value);
  // Anything with __index__, such as int or a NumPy integer, is written as its exact digits, so
  // 10**30 reaches ParseInteger whole and overflows there; PyNumber_Index returns a new reference,
  // hence the steal.
  if (PyIndex_Check(value.ptr())) {
    return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
  }
  // Every other real goes through float() and its repr, the shortest text that reads back as the
  // same double: 0.1 stays "0.1", and 5.0 becomes "5.0", which an integer parameter then refuses.
  PyObject* real = PyNumber_Float(value.ptr());
  if (real == nullptr) {
    // The failed conversion left a Python error set; it is cleared so that only the ValueError
    // below reaches the caller.
    PyErr_Clear();
    throw py::value_error(std::string(name) + "=" + std::string(py::repr(value)) +
                          ": not a number");
  }
  return py::repr(py::reinterpret_steal<py::object>(real));
}

/// The text of an --initial refusal without its option: "site:71: the site
/// must be ...".
std::string_view WithoutOption(std::string_view text) {
  constexpr std::string_view option = "--initial ";
  if (text.starts_with(option)) text.remove_prefix(option.size());
  return text;
}

/// A state given as numbers: 4N values in one dimension, as doubles.
std::vector<double> StateValues(const py::object& initial) {
  // A state is 4N real numbers: complex amplitudes would lose their
  // imaginary parts in the conversion, so they are refused.
  if (const py::array given = py::array::ensure(initial); given && given.dtype().kind() == 'c') {
    throw py::value_error(
        "initial: a complex array is not a state; a state is 4N real numbers, row 4n + c "
        "(Re b_n, Im b_n, u_n, V_n), e.g. np.column_stack([b.real, b.imag, u, v]).ravel()");
  }
  using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
  // forcecast converts integer or float32 input to double, and c_style makes the data contiguous,
  // so the copy below can read size() values straight from data().
  const Doubles values = Doubles::ensure(initial);
  // A single number converts to an array of no dimension: no state either.
  if (!values || values.ndim() == 0) {
    throw py::type_error("initial must be a str or a state of 4N numbers, not " +
                         std::string(py::str(py::type::of(initial).attr("__name__"))));
  }
  if (values.ndim() != 1) {
    throw py::value_error("initial: a state is one dimension of 4N values, not an array of shape " +
                          std::string(py::str(values.attr("shape"))));
  }
  return std::vector<double>(values.data(), values.data() + values.size());
}

}  // namespace

ProgramProfile ProfileWithParameters(const std::string& name, const py::kwargs& parameters) {
  const ProgramProfile* found = FindProfile(name);
  if (found == nullptr) {
    throw py::value_error("unknown profile '" + name + "': expected " + ProfileNames());
  }
  // A copy, so the overrides never change the profile FindProfile points to.
  ProgramProfile profile = *found;
  try {
    for (const auto& [key, value] : parameters) {
      const std::string parameter = py::str(key);
      if (parameter == SiteEnergiesKeyword) continue;
      ApplySetting(profile, parameter + "=" + SettingText(parameter, value));
    }
    // Runs after every keyword is applied, since its checks combine several values.
    CheckRunnable(profile);
  } catch (const UsageError& error) {
    // The settings speak of --set; here the parameter is a keyword.
    std::string_view text = error.what();
    constexpr std::string_view option = "--set ";
    // E.g. "--set eta=x: not a number" is raised as "eta=x: not a number".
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

std::optional<InitialCondition> InitialOf(const py::object& initial, ProgramProfile& profile) {
  if (initial.is_none()) return std::nullopt;
  InitialCondition condition;
  std::string shown;  // the value as refusals name it
  if (py::isinstance<py::str>(initial)) {
    const std::string text = initial.cast<std::string>();
    shown = "initial=" + text;
    std::optional<InitialCondition> parsed;
    try {
      parsed = ParseInitialText(text);
    } catch (const UsageError& error) {
      throw py::value_error("initial=" + std::string(WithoutOption(error.what())));
    }
    // ParseInitialText gives no condition for a state file, which this module does not read, so it
    // is refused with the advice to pass the values.
    if (!parsed) {
      throw py::value_error(shown +
                            ": the module reads no state files; pass the state as its 4N "
                            "values instead, e.g. a data file's final_state read with h5py, "
                            "a RunResult's final_state or Chain.state()");
    }
    condition = std::move(*parsed);
  } else {
    condition.kind = InitialCondition::Kind::State;
    condition.state = StateValues(initial);
    shown = "initial (a state of " + std::to_string(condition.state.size()) + " values)";
    // 284 values give 71 sites; 285 are refused here, before any chain is made.
    if (condition.state.size() % 4 != 0) {
      throw py::value_error(shown + ": a state has 4 values a site (Re b_n, Im b_n, u_n, V_n)");
    }
  }
  // The scheme is written into the caller's profile before the trial chain is made, so both this
  // check and the chain made later start from it.
  if (condition.kind == InitialCondition::Kind::Scheme) profile.initialScheme = condition.scheme;
  // A throwaway chain of the profile's parameters, against which RefusalOf judges the condition,
  // such as a site off the chain.
  const Chain trial(ModelParamsOf(profile));
  if (const std::string why = RefusalOf(condition, trial); !why.empty()) {
    throw py::value_error(shown + ": " + why);
  }
  return condition;
}

std::string InitialName(const std::optional<InitialCondition>& initial,
                        const ProgramProfile& profile) {
  return initial ? initial->Describe() : SchemeName(profile.initialScheme);
}

py::dict ParametersDict(const ModelParamsRecord& params, InitialScheme scheme,
                        const std::string& initial) {
  py::dict dict;
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.IsInteger()) {
      dict[parameter.name] = params.*parameter.integer;
    } else {
      dict[parameter.name] = params.*parameter.real;
    }
  }
  dict[InitialSchemeParameter] = SchemeName(scheme);
  dict[EndsParameter] = EndsName(params.ends);
  dict[BathSchemeParameter] = BathSchemeName(params.bathScheme);
  dict["initial"] = initial;
  return dict;
}

py::object ReadOnly(const py::dict& dict) {
  return py::module_::import("types").attr("MappingProxyType")(dict);
}

py::object FloatingPointErrorOf(const FloatingPointFault& fault) {
  // Calls the exception class with the message to make the instance, then attaches the fault's
  // name and time as attributes.
  py::object error = py::handle(PyExc_FloatingPointError)(fault.what());
  error.attr("fault") = fault.fault();
  error.attr("t") = fault.t();
  return error;
}

void Raise(py::handle exceptionClass, const py::object& exception) {
  // PyErr_SetObject makes this instance the pending Python error, and error_already_set carries it
  // out through pybind11 unchanged.
  PyErr_SetObject(exceptionClass.ptr(), exception.ptr());
  throw py::error_already_set();
}

std::vector<double> SiteEnergiesArgument(const py::kwargs& parameters,
                                         const ProgramProfile& profile) {
  if (!parameters.contains(SiteEnergiesKeyword)) return {};
  const py::handle given = parameters[SiteEnergiesKeyword];
  if (PyComplex_Check(given.ptr()) || py::isinstance<py::str>(given)) {
    throw py::value_error("site_energies must be N real numbers");
  }
  const auto values = py::array_t<double, py::array::forcecast>::ensure(given);
  if (!values || values.ndim() != 1) throw py::value_error("site_energies must be N real numbers");
  // The steps use either the disorder's draw or the given energies, so both at once are refused.
  if (profile.ModelParams.disorder != 0.0) {
    throw py::value_error("site_energies take no disorder; leave out disorder=");
  }
  return std::vector<double>(values.data(), values.data() + values.size());
}
