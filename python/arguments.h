#pragma once

#include "core/precision.h"

#include <pybind11/pybind11.h>

#include <string>

#include "core/float_env.h"
#include "profiles/program_profile.h"

namespace py = pybind11;

/// The profile of that name with the keyword parameters applied in their
/// order, each checked as `--set NAME=VALUE` checks it, and the whole as the
/// batch runner checks it before a run. A value is checked as the text
/// `--set` would be given: a str as it is, an integer as its digits, any
/// other number as the repr of its float. Raises ValueError naming the
/// profile or the parameter.
ProgramProfile ProfileWithParameters(const std::string& name, const py::kwargs& parameters);

/// Raises ValueError for every precision but "exact".
Precision PrecisionOf(const std::string& precision);

/// The parameters of the table (the derived ones too) and the initial
/// scheme, as a dict in the table's order.
py::dict ParametersDict(const ModelParamsRecord& params, InitialScheme scheme);

/// A FloatingPointError for the fault, with its text and the attributes
/// `fault` (its name) and `t` (the simulated time).
py::object FloatingPointErrorOf(const FloatingPointFault& fault);

/// Raises the exception object (of one of Python's own classes).
[[noreturn]] void Raise(py::handle exceptionClass, const py::object& exception);
