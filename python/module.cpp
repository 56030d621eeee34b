// The Python module chainsim.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/py_chain.h"
#include "python/py_run.h"

namespace {

// The module's docstring, shown by help(chainsim).
constexpr const char* ModuleDoc =
    R"doc(A quantum particle on a chain of classical damped oscillators.

The simulations of the programs chainsim101, chainsim171, chainsim201 and
chainsim71, bit for bit as they make them, for scripts and notebooks:

    chainsim.profiles()              the four programs' names
    chainsim.parameters(profile)     a program's parameters
    chainsim.Chain(profile, **p)     a chain to step by hand, with NumPy views
    chainsim.run(profile, **p)       a whole run, as `chainsim run` makes it

Example::

    import chainsim, matplotlib.pyplot as plt
    r = chainsim.run("chainsim71")
    plt.imshow(r.probability, aspect="auto", origin="lower")

The GIL is released while chains step: chains on different threads use
different processors. A floating-point fault raises FloatingPointError.
)doc";

}  // namespace

PYBIND11_MODULE(chainsim, module) {
  module.doc() = ModuleDoc;
  module.attr("__version__") = CHAINSIM_VERSION;

  // A FloatingPointFault escaping any bound function becomes a FloatingPointError with the fault
  // and t attributes; any other exception leaves this lambda and passes on to pybind11's other
  // translators, so RuntimeError and ValueError keep their usual mapping.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      // A null exception_ptr rethrows nothing.
      if (raised) std::rethrow_exception(raised);
    } catch (const FloatingPointFault& fault) {
      PyErr_SetObject(PyExc_FloatingPointError, FloatingPointErrorOf(fault).ptr());
    }
  });

  module.def(
      "profiles",
      [] {
        std::vector<std::string> names;
        // The names in the order AllProfiles gives them.
        for (const ProgramProfile* profile : AllProfiles()) names.emplace_back(profile->name);
        return names;
      },
      "The names of the four programs' profiles: chainsim101, chainsim171, chainsim201, "
      "chainsim71.");

  module.def(
      "parameters",
      [](const std::string& profile) {
        // Empty keywords give the profile's own values, checked as a run checks them, and an
        // unknown profile name raises ValueError here as it does for Chain.
        const ProgramProfile chosen = ProfileWithParameters(profile, py::kwargs());
        // With no initial= the start is the scheme, so its name fills "initial".
        return ParametersDict(ModelParamsOf(chosen), chosen.initialScheme,
                              SchemeName(chosen.initialScheme));
      },
      py::arg("profile"),
      R"doc(The profile's parameters as a dict, in the order reports list them: N, eta,
kappa, wSquared, kappaW2 (= wSquared * kappa), wPrime, delta, etaII0, h,
Max_t, Nt (the run's step count, from Max_t / h), refreshEvery, the
initialScheme, and the initial condition "initial" (here the scheme's
name). All but kappaW2 and Nt may be given to Chain and run by keyword.)doc");

  // Registers the Chain class and the run function on this module.
  BindChain(module);
  BindRun(module);
}
