#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "core/float_env.h"
#include "core/initial_condition.h"
#include "core/precision.h"
#include "profiles/program_profile.h"

namespace py = pybind11;

/// The profile of that name with the keyword parameters applied in their
/// order, each checked as `--set NAME=VALUE` checks it, and the whole as the
/// batch runner checks it before a run. A value is checked as the text
/// `--set` would be given: a str as it is, an integer as its digits, any
/// other number as the repr of its float. Raises ValueError naming the
/// profile or the parameter.
ProgramProfile ProfileWithParameters(const std::string& name, const py::kwargs& parameters);

/// The keyword of the on-site energies given from outside, which is no
/// parameter of the table: an array of N reals.
inline constexpr const char* SiteEnergiesKeyword = "site_energies";

/// The energies of site_energies=, or none; raises ValueError for what is
/// not one dimension of reals, or comes with a disorder.
std::vector<double> SiteEnergiesArgument(const py::kwargs& parameters,
                                         const ProgramProfile& profile);

/// The arithmetic named "exact" or "double"; raises ValueError for any other.
Precision PrecisionOf(const std::string& precision);

/// The initial condition of the keyword initial= (None: the profile's
/// scheme), for a chain of the profile: a str parsed as --initial parses it
/// (but state:FILE, which raises ValueError asking for the state's values),
/// or 4N numbers, a whole state. A scheme becomes the profile's
/// initialScheme, as --initial makes it. Raises ValueError with the reason
/// --initial gives for what cannot start the chain (RefusalOf's), TypeError
/// for a value that is neither a str nor numbers.
std::optional<InitialCondition> InitialOf(const py::object& initial, ProgramProfile& profile);

/// The initial condition as parameters dicts name it: Describe(), or the
/// profile's scheme when none was given.
std::string InitialName(const std::optional<InitialCondition>& initial,
                        const ProgramProfile& profile);

/// The parameters of the table (the derived ones too), the initial scheme
/// and the initial condition, as a dict in the table's order.
py::dict ParametersDict(const ModelParamsRecord& params, InitialScheme scheme,
                        const std::string& initial);

/// A read-only view of the dict (types.MappingProxyType): a chain's
/// parameters are fixed when it is made, so writing one raises TypeError
/// instead of silently doing nothing.
py::object ReadOnly(const py::dict& dict);

/// A FloatingPointError for the fault, with its text and the attributes
/// `fault` (its name) and `t` (the simulated time).
py::object FloatingPointErrorOf(const FloatingPointFault& fault);

/// Raises the exception object (of one of Python's own classes).
[[noreturn]] void Raise(py::handle exceptionClass, const py::object& exception);
