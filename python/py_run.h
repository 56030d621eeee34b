#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

/// Adds the function run and the class RunResult to the module.
void BindRun(py::module_& module);
