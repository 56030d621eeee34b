/*
 * Exposes a ProgramChain to Python as the class Chain. Making one checks the precision, applies
 * the keyword parameters through ProfileWithParameters, reads initial= through InitialOf (or takes
 * over another chain's state, time and step count), refuses a profile the arithmetic cannot run,
 * then gives site energies and loads the start. Stepping releases the GIL in blocks that end on
 * multiples of refreshEvery, so signals and floating-point faults reach Python between blocks. The
 * array properties are read-only NumPy views of the chain's own memory that keep the Python object
 * alive, while state() and the others copy. An activity flag, set through ActivityGuard while the
 * GIL is held, lets one stepping call run at a time and refuses reads during one.
 */
#include "python/py_chain.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>

#include "core/diagnostics.h"
#include "core/float_env.h"
#include "core/model_checks.h"
#include "core/site_energies.h"
#include "python/arguments.h"

namespace {

/// A read-only NumPy view of `count` values of the chain, `stride` doubles
/// apart, which keeps the chain object alive.
py::array ViewOf(const py::object& owner, const double* first, py::ssize_t count,
                 py::ssize_t stride) {
  // NumPy strides are in bytes, so a stride of 4 doubles is 32 bytes; with owner as the base the
  // array points into the chain's memory instead of copying it, and keeps the Python Chain alive
  // as long as the view lives.
  py::array_t<double> view({count}, {stride * static_cast<py::ssize_t>(sizeof(double))}, first,
                           owner);
  // NumPy then refuses writes through the view, while the chain itself still changes the values as
  // it steps.
  view.attr("flags").attr("writeable") = false;
  return view;
}

/// The view of component c (0 Re b_n, 1 Im b_n, 2 u_n, 3 V_n) of every site.
py::array ComponentView(const py::object& self, int32_t component) {
  const PyChain& chain = self.cast<const PyChain&>();
  // Site n's component c sits at 4n + c, so starting at offset c with a stride of 4 picks one
  // component per site: with c = 2, the third site's u is at index 10.
  return ViewOf(self, chain.chain.State().data() + component, chain.chain.Sites(), 4);
}

constexpr const char* ChainDoc = R"doc(A chain of one of the four programs, to step by hand.

Chain(profile, precision="exact", initial=None, **params)

profile is one of chainsim.profiles(). Any model or run parameter of
chainsim.parameters(profile) but the derived kappaW2 and Nt may be given by
keyword, and initialScheme ("StaggeredPhase" or "FlatReal"); each is checked
as `chainsim run --set NAME=VALUE` checks it (an integer parameter takes an
int), and a bad one raises ValueError naming it. The chain starts in the
profile's initial state at t = 0.

initial= starts it elsewhere, as `chainsim run --initial` does:
"StaggeredPhase" or "FlatReal" (the scheme, over initialScheme), "site:K"
(the whole charge on site K, from 0), "gaussian:CENTER:WIDTH:K0" (b_n
proportional to exp(-(n-CENTER)^2 / (2 WIDTH^2)) exp(i K0 n), normalised in
double; u_n = -|b_n|^2 / wSquared, V_n = 0), or a whole state: 4N numbers
in the row order of state(), such as another chain's state() or a data
file's final_state, which start at t = 0 with steps = 0; or another
Chain, from which this one goes on: its state, its t and its steps (the
parameters may differ). A state file is not read here: pass its values. A
complex array is refused: a state is real numbers. What
cannot start the chain (a site off it, WIDTH <= 0, a number or value that
is not finite, a state of another size) raises ValueError with the reason
--initial gives.

precision="exact" makes the steps in x87 extended arithmetic, bit for bit as
the programs make them; precision="double" in double precision, vectorised
over the sites, as `chainsim run --precision double` makes them.

step(n) makes whole steps of h; Max_t and the norm cut-off apply only to
chainsim.run, not to stepping by hand. probability, re, im, displacement
and velocity are read-only NumPy views of the chain's own arrays, not
copies: a view taken once follows the chain as it steps. state() and
diagnostics() are copies.

The GIL is released while the chain steps, so chains in different threads
step in parallel. One chain is stepped by one call at a time: stepping it
while another thread steps it, or from the on_refresh of its run, raises
RuntimeError.

Example::

    c = chainsim.Chain("chainsim71", eta=0.5)
    p = c.probability        # a view
    c.step(1000)             # p now shows |b_n|^2 after 1000 steps
    snapshot = p.copy()      # a value to keep

    d = chainsim.Chain("chainsim71", initial="gaussian:35:4:0.5")
    e = chainsim.Chain("chainsim71", initial=c.state())  # goes on from c
)doc";

constexpr const char* StepDoc = R"doc(Makes n whole steps of h (default 1).

The GIL is released while the chain steps. Every refreshEvery steps of the
chain (counted from its start) Python may handle a signal: Ctrl-C then
raises KeyboardInterrupt with the chain at that whole step, and `steps`
says how many were made.

A floating-point fault (overflow, invalid operation, division by zero)
raises FloatingPointError naming the fault and the simulated time, with the
attributes `fault` and `t`; the chain is left at the whole step before the
fault, which it can show and from which it can go on.
)doc";

}  // namespace

namespace {

/// The profile, refused with ValueError where the arithmetic does not run
/// it: a chain is never made of what no step could take.
const ProgramProfile& Runnable(const ProgramProfile& profile, Precision precision) {
  // Used in PyChain's initialiser list ahead of ProgramChain, so a profile the chosen arithmetic
  // refuses raises ValueError before any chain is built.
  const std::string refusal = ModelRefusal(ModelParamsOf(profile), precision);
  if (!refusal.empty()) throw py::value_error(refusal);
  return profile;
}

}  // namespace

PyChain::PyChain(const ProgramProfile& profile, Precision precision,
                 const std::optional<InitialCondition>& condition,
                 const std::vector<double>& siteEnergies)
    : chain(ProgramChain(Runnable(profile, precision), precision)),
      profile(profile),
      initial(InitialName(condition, profile)) {
  // Given energies are set before the start is loaded; an empty vector means none were given,
  // leaving the profile's own energies.
  if (!siteEnergies.empty()) GiveSiteEnergies(chain, siteEnergies);
  // A scheme is the profile's own by now (InitialOf): the chain starts in it.
  if (condition && condition->kind != InitialCondition::Kind::Scheme) {
    // Every kind but a scheme is loaded over the state ProgramChain began in; no condition leaves
    // that state as it is.
    LoadInitialCondition(chain, *condition);
  }
  // Records the start after loading and before any step; initial_state and a chain that goes on
  // from this one read it.
  initialState.assign(chain.State().begin(), chain.State().end());
}

// A second chain of the same profile and arithmetic, given the same given site energies (an empty
// span means none) and then the snapshot, with the first chain's start records.
PyChain::PyChain(const PyChain& from, const Snapshot& where)
    : chain(ProgramChain(from.profile, from.chain.Arithmetic())),
      profile(from.profile),
      initial(from.initial),
      initialState(from.initialState) {
  const std::span<const double> given = from.chain.GivenSiteEnergies();
  if (!given.empty()) GiveSiteEnergies(chain, std::vector<double>(given.begin(), given.end()));
  chain.Restore(where);
}

py::object ArrayCopy(std::span<const double> values) {
  // With no base object pybind11 copies the values into a new array, so later steps do not change
  // it.
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

const PyChain* ChainGivenAsInitial(const py::object& initial) {
  if (!py::isinstance<PyChain>(initial)) return nullptr;
  const PyChain& chain = initial.cast<const PyChain&>();
  // A chain stepping in another thread raises RuntimeError here instead of being read mid-step.
  chain.CheckReadable();
  return &chain;
}

void PyChain::Step(int64_t n) {
  // step(0) still takes the guard, so it raises on a chain that is busy.
  if (n < 0) throw py::value_error("step(n): n must be 0 or more, not " + std::to_string(n));
  // Made while the GIL is held, so no other thread can find the chain Idle once this call has
  // claimed it.
  ActivityGuard stepping(*this, Activity::Stepping);
  const int64_t refreshEvery = chain.Params().refreshEvery;
  while (n > 0) {
    // Up to the next multiple of refreshEvery of the chain's steps.
    const int64_t block = std::min(n, refreshEvery - chain.Steps() % refreshEvery);
    const int64_t before = chain.Steps();
    std::optional<FloatingPointFault> fault;
    {
      // No Python object is touched inside this scope; the fault is kept and raised only after the
      // GIL is taken back.
      py::gil_scoped_release released;
      // This thread's arithmetic, whatever Python did on it before.
      UseExtendedPrecision();
      try {
        chain.Advance(block);
      } catch (const FloatingPointFault& raised) {
        fault = raised;
      }
    }
    // Counted from the chain rather than the block, so a block cut short by a fault subtracts only
    // the steps it made.
    n -= chain.Steps() - before;
    if (fault) Raise(PyExc_FloatingPointError, FloatingPointErrorOf(*fault));
    // A non-zero return means a signal handler raised; that error goes to Python as it is.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

void PyChain::CheckReadable() const {
  if (activity == Activity::Stepping) {
    // pybind11 turns std::runtime_error into Python's RuntimeError.
    throw std::runtime_error("the chain is stepping in another thread");
  }
}

ActivityGuard::ActivityGuard(PyChain& chain, PyChain::Activity activity) : chain_(chain) {
  // Any state but Idle refuses; AtRefresh gets the message about on_refresh.
  if (chain.activity != PyChain::Activity::Idle) {
    throw std::runtime_error(chain.activity == PyChain::Activity::AtRefresh
                                 ? "the chain is in a run: it cannot step in its on_refresh"
                                 : "the chain is stepping in another thread");
  }
  chain.activity = activity;
}

// Runs on every way out of the guarded scope, exceptions included, so a fault or KeyboardInterrupt
// never leaves the chain marked busy.
ActivityGuard::~ActivityGuard() { chain_.activity = PyChain::Activity::Idle; }

void BindChain(py::module_& module) {
  py::class_<PyChain>(module, "Chain", ChainDoc)
      .def(py::init([](const std::string& profile, const std::string& precision,
                       const py::object& initial, const py::kwargs& params) {
             // The precision is checked first, so a bad name is reported before any parameter.
             const Precision arithmetic = PrecisionOf(precision);
             ProgramProfile chosen = ProfileWithParameters(profile, params);
             // Another chain: this one goes on from it, its t and its steps.
             if (const PyChain* from = ChainGivenAsInitial(initial)) {
               // The other chain's state is copied into an array and checked by InitialOf like any
               // given state, so a state of another size is refused with the same reason.
               const std::optional<InitialCondition> condition = InitialOf(
                   py::array_t<double>(static_cast<py::ssize_t>(from->chain.State().size()),
                                       from->chain.State().data()),
                   chosen);
               auto made = std::make_unique<PyChain>(chosen, arithmetic, condition,
                                                     SiteEnergiesArgument(params, chosen));
               // Restore then replaces the loaded state with the snapshot, carrying over t and
               // steps as well.
               made->chain.Restore(from->chain.Save());
               // The start records follow the source chain, not the copy loaded above, so
               // initial_state and "initial" name where the first chain began.
               made->initial = from->initial;
               made->initialState = from->initialState;
               return made;
             }
             const std::optional<InitialCondition> condition = InitialOf(initial, chosen);
             return std::make_unique<PyChain>(chosen, arithmetic, condition,
                                              SiteEnergiesArgument(params, chosen));
           }),
           py::arg("profile"), py::arg("precision") = "exact", py::arg("initial") = py::none(),
           "A chain of the profile in its initial state; keyword parameters override the "
           "profile's.")
      .def("step", &PyChain::Step, py::arg("n") = 1, StepDoc)
      .def(
          "state",
          [](const PyChain& self) {
            // Refused while another thread steps the chain; otherwise the copy is made under the
            // GIL.
            self.CheckReadable();
            const std::span<const double> state = self.chain.State();
            return py::array_t<double>(static_cast<py::ssize_t>(state.size()), state.data());
          },
          R"doc(A copy of the 4N values of the state, in the row order of `chainsim run
--state-out`: row 4n + c holds component c of site n (0 Re b_n, 1 Im b_n,
2 u_n, 3 V_n).)doc")
      .def(
          "diagnostics",
          [](const PyChain& self) {
            self.CheckReadable();
            const Diagnostics d = ComputeDiagnostics(self.chain, self.chain.State());
            py::dict dict;
            for (int32_t i = 0; i < DiagnosticsCount; ++i) {
              // Each diagnostics field under its name, in the order of DiagnosticsNames.
              dict[DiagnosticsNames[i]] = DiagnosticsField(d, i);
            }
            // A site is a whole number, to index the chain's arrays with.
            dict["peak_site"] = static_cast<int64_t>(d.peak_site);
            return dict;
          },
          R"doc(The derived quantities of the state, as a dict: X, the centre of
probability sum (n + 1) |b_n|^2; P, the participation number
(sum |b_n|^2)^2 / sum |b_n|^4; the energies E_hop, E_site, E_coup, E_osc
and their sum E, which stays constant when wPrime = 0; peak_site (from 0)
and peak_probability, the largest |b_n|^2; width, the standard deviation of
the position; start_probability, |b_K|^2 on the starting site of a
"site:K" start (NaN for any other); msd, the mean squared displacement
sum (n - n0)^2 |b_n|^2 from n0, the centre of the chain's initial state.
On a ring (ends="periodic") n is the site's position followed across the
seam, as in a run. The same values as the columns of
`chainsim run --diagnostics`.)doc")
      .def_property_readonly(
          "t", [](const PyChain& self) { return self.chain.T(); },
          "The simulated time of the state: the steps' h summed in extended\n"
          "precision.")
      .def_property_readonly(
          "steps", [](const PyChain& self) { return self.chain.Steps(); },
          "How many whole steps the chain has made since its initial state.")
      .def_property_readonly(
          "last_step", [](const PyChain& self) { return self.chain.Steps() - 1; },
          "The index (from 0) of the last step made, steps - 1: the `step` of\n"
          "the row of a refresh that shows this state (-1 before any step).")
      .def_property_readonly(
          "norm", [](const PyChain& self) { return self.chain.Norm(); },
          "The norm sum |b_n|^2 of the state, summed in site order as the runs\n"
          "sum it.")
      .def_property_readonly(
          "profile", [](const PyChain& self) { return std::string(self.profile.name); },
          "The name of the profile the chain was made from.")
      .def_property_readonly(
          "parameters",
          [](const PyChain& self) {
            // A fresh dict on each read, wrapped read-only, with the initial name recorded when
            // the chain was made.
            return ReadOnly(
                ParametersDict(self.chain.Params(), self.profile.initialScheme, self.initial));
          },
          "The chain's parameters (its profile's with the keyword overrides) as\n"
          "a read-only mapping (they are fixed when the chain is made), kappaW2, Nt and "
          "initialScheme included, and under \"initial\"\n"
          "the initial condition: the scheme's name, \"site:K\",\n"
          "\"gaussian:CENTER:WIDTH:K0\" or \"state\".")
      .def_property_readonly(
          "probability",
          [](const py::object& self) {
            const PyChain& chain = self.cast<const PyChain&>();
            // One probability per site, so the stride is 1.
            return ViewOf(self, chain.chain.Probabilities().data(), chain.chain.Sites(), 1);
          },
          "|b_n|^2 of every site: a read-only view of the chain's own array,\n"
          "not a copy; it follows the chain as it steps.")
      .def_property_readonly(
          "re", [](const py::object& self) { return ComponentView(self, 0); },
          "Re b_n of every site: a read-only view into the chain's state (a\n"
          "stride of 4 values), not a copy; it follows the chain as it steps.")
      .def_property_readonly(
          "im", [](const py::object& self) { return ComponentView(self, 1); },
          "Im b_n of every site: a read-only view into the chain's state, not a\n"
          "copy; it follows the chain as it steps.")
      .def_property_readonly(
          "displacement", [](const py::object& self) { return ComponentView(self, 2); },
          "The displacement u_n of every oscillator: a read-only view into the\n"
          "chain's state, not a copy; it follows the chain as it steps.")
      .def_property_readonly(
          "velocity", [](const py::object& self) { return ComponentView(self, 3); },
          "The velocity V_n of every oscillator: a read-only view into the\n"
          "chain's state, not a copy; it follows the chain as it steps.")
      .def_property_readonly(
          "site_energies", [](const PyChain& self) { return ArrayCopy(self.chain.SiteEnergies()); },
          "The on-site energy E_n of every site as the steps use it: etaII0, with\n"
          "the disorder's draw of its seed added, or the given site_energies. A\n"
          "copy.")
      .def_property_readonly(
          "initial_state", [](const PyChain& self) { return ArrayCopy(self.initialState); },
          "A copy of the 4N values the chain started from at t = 0, in the row\n"
          "order of state(); a chain that goes on from another has that one's.")
      .def("__repr__", [](const PyChain& self) {
        // py::repr of the float gives Python's shortest round-trip text for t.
        return "<chainsim.Chain " + std::string(self.profile.name) +
               ", N=" + std::to_string(self.chain.Sites()) +
               ", steps=" + std::to_string(self.chain.Steps()) +
               ", t=" + std::string(py::repr(py::float_(self.chain.T()))) + ">";
      });
}
