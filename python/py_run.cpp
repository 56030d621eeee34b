// chainsim.run: a whole run as the batch runner makes it, its refreshes
// gathered into NumPy arrays.
#include "python/py_run.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/diagnostics.h"
#include "core/float_env.h"
#include "core/spreading.h"
#include "python/arguments.h"
#include "python/py_chain.h"
#include "run/run_loop.h"
#include "service/chain_run.h"
#include "service/thinned_refreshes.h"

namespace {

/// What a run returns; every member a Python object.
struct RunResult {
  // Each member is a py::object, so def_readonly hands it to Python as it stands; Run fills the
  // scalars and RowCollector::FillResult fills the row arrays.
  py::object profile, parameters, fields, every;
  py::object step, t, norm, probability, re, im, displacement, velocity;
  py::object final_state, end, steps, error, warning;
  py::object site_energies, initial_state;   // what the run started with
  // Slot i matches DiagnosticsNames[i]: BindRun exposes each slot as a read-only property of that
  // name, and diffusion() reads the slot at MsdField.
  py::object diagnostics[DiagnosticsCount];  // X, P, the energies, ...: one per row
};

/// A NumPy array that takes over the values, rows x columns (or one
/// dimension when columns is 0).
template <typename T>
py::array ArrayOf(std::vector<T>&& values, py::ssize_t rows, py::ssize_t columns = 0) {
  // The values move to the heap, and the capsule deletes them when NumPy frees the array, so the
  // array views their buffer and the caller's vector is left moved-from. For example, 3 rows of 5
  // sites are 15 values, seen as a 3 x 5 array.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  if (columns == 0) return py::array_t<T>({rows}, owned->data(), owner);
  return py::array_t<T>({rows, columns}, owned->data(), owner);
}

/// Gathers the refreshes a run keeps (ThinnedRefreshes: one in every
/// `every`, and the last one) as rows; at each refresh takes the GIL to let
/// Python handle a signal, and at each kept one calls on_refresh. A signal's
/// exception, or one from on_refresh, stops the run and is raised when it
/// has ended.
class RowCollector : public KeptRefreshes {
 public:
  // sites_ is read once from the chain; Append pushes that many values per row into probability_
  // and into each component, and FillResult shapes those arrays with it.
  RowCollector(PyChain& chain, py::object chainObject, bool allFields, py::object onRefresh)
      : chain_(chain),
        chainObject_(std::move(chainObject)),
        allFields_(allFields),
        onRefresh_(std::move(onRefresh)),
        sites_(chain.chain.Sites()) {}

  // A refresh that is not kept still checks for signals, so Ctrl-C is seen at every refresh. The
  // result is ignored here because TakeSignals itself records the exception and requests the stop.
  void Passed(const Chain&, const RefreshView&, int64_t) override { TakeSignals(); }

  void Kept(const Chain& chain, const RefreshView& view, int64_t) override {
    // The row is appended before the signal check, so the refresh a signal stops at is still in
    // the result.
    Append(chain, view);
    py::gil_scoped_acquire gil;
    // After a signal has been taken, on_refresh is not called; with no callback there is nothing
    // more to do.
    if (!TakeSignals() || onRefresh_.is_none()) return;
    chain_.activity = PyChain::Activity::AtRefresh;
    try {
      // A chain of its own at this refresh, which the script may keep (and
      // step): the run's chain goes on changing.
      py::object snapshot = py::cast(std::make_unique<PyChain>(chain_, chain.Save()));
      const py::object answer = onRefresh_(snapshot);
      // Any false value but None stops the run.
      if (!answer.is_none() && !PyObject_IsTrue(answer.ptr())) stop_.Request();
      if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    } catch (py::error_already_set& raised) {
      // The exception is kept and raised by Run once the loop has returned and the GIL is held
      // again; the stop request ends the loop at this refresh.
      error_.emplace(std::move(raised));
      stop_.Request();
    }
    chain_.activity = PyChain::Activity::Stepping;
  }

  /// Requested by a signal, by on_refresh's answer or by its exception.
  const StopToken& Stop() const { return stop_; }

  void RunEnds(const Chain& chain, const LoopOutcome&, const RefreshView* last) override {
    // last is non-null only when the final refresh was passed over, so the last row is always
    // present and never added twice.
    if (last != nullptr) Append(chain, *last);
  }

  /// The exception to raise after the run, if there is one.
  std::optional<py::error_already_set>& error() { return error_; }

  // Moves every buffer out, so it is called only once, after the run. rows is step_.size(), which
  // equals every other buffer's row count because Append pushes one row into each.
  void FillResult(RunResult& result) {
    const auto rows = static_cast<py::ssize_t>(step_.size());
    result.step = ArrayOf(std::move(step_), rows);
    result.t = ArrayOf(std::move(t_), rows);
    result.norm = ArrayOf(std::move(norm_), rows);
    result.probability = ArrayOf(std::move(probability_), rows, sites_);
    // The pointers follow the order of components_, which is the c of the state layout 4n + c.
    // Without fields='all' the four members are None.
    py::object* components[4] = {&result.re, &result.im, &result.displacement, &result.velocity};
    for (int c = 0; c < 4; ++c) {
      *components[c] =
          allFields_ ? py::object(ArrayOf(std::move(components_[c]), rows, sites_)) : py::none();
    }
    for (int32_t i = 0; i < DiagnosticsCount; ++i) {
      result.diagnostics[i] = ArrayOf(std::move(diagnostics_[i]), rows);
    }
  }

 private:
  /// Python takes signals only on the main thread; elsewhere the check
  /// finds none. False when one was taken: its exception stops the run.
  bool TakeSignals() {
    // Passed reaches this method from the loop thread without the GIL, so it is taken here; when
    // called from Kept it is already held, and pybind11 allows taking it again.
    py::gil_scoped_acquire gil;
    // PyErr_CheckSignals returns 0 when no handler raised, and -1 with the exception set
    // (KeyboardInterrupt, say).
    if (PyErr_CheckSignals() == 0) return true;
    // Constructed with no argument, error_already_set fetches the Python error that is currently
    // set, which is the signal handler's exception.
    error_.emplace();
    stop_.Request();
    return false;
  }

  void Append(const Chain& chain, const RefreshView& view) {
    // The diagnostics come from the refresh's state view, one value of each per row.
    const Diagnostics d = ComputeDiagnostics(chain, view.state);
    for (int32_t i = 0; i < DiagnosticsCount; ++i)
      diagnostics_[i].push_back(DiagnosticsField(d, i));
    step_.push_back(view.stepIndex);
    t_.push_back(view.t);
    norm_.push_back(view.SumBi2);
    // Each refresh adds sites_ values in a row, so the buffer is row-major rows x sites_.
    probability_.insert(probability_.end(), view.probability.begin(), view.probability.end());
    if (!allFields_) return;
    for (int c = 0; c < 4; ++c) {
      // Site n's component c sits at 4n + c. Example with N = 2: the state is [re0, im0, u0, v0,
      // re1, im1, u1, v1], and c = 1 collects indices 1 and 5, which are im0 and im1.
      for (py::ssize_t n = 0; n < sites_; ++n) components_[c].push_back(view.state[4 * n + c]);
    }
  }

  PyChain& chain_;
  // Holds a reference to the Python object that owns chain_, so chain_ stays valid for as long as
  // the collector lives.
  py::object chainObject_;
  bool allFields_;
  py::object onRefresh_;
  py::ssize_t sites_;

  StopToken stop_;
  std::optional<py::error_already_set> error_;

  std::vector<int64_t> step_;
  std::vector<double> t_, norm_, probability_;
  std::vector<double> components_[4];  // re, im, displacement, velocity
  std::vector<double> diagnostics_[DiagnosticsCount];
};

// None means no limit. bool is refused explicitly because it is an int subclass and would pass
// PyIndex_Check.
int32_t StepLimitOf(const py::object& steps) {
  if (steps.is_none()) return NoStepLimit;
  if (PyBool_Check(steps.ptr()) || !PyIndex_Check(steps.ptr())) {
    throw py::type_error("steps must be an int or None");
  }
  // An int beyond 64 bits is still a count of steps: the negative ones are
  // refused as any negative count, the others cannot be held.
  const py::int_ count = py::reinterpret_borrow<py::object>(steps);
  int overflow = 0;
  // overflow becomes +1 or -1 when the value does not fit a long long; a result of -1 with an
  // error set means the conversion itself failed.
  const long long limit = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
  if (limit == -1 && PyErr_Occurred()) throw py::error_already_set();
  // pybind11 raises std::overflow_error as Python's OverflowError. Example: steps=2**70 gives
  // OverflowError, steps=-2**70 and steps=-3 give ValueError.
  if (overflow > 0) {
    throw std::overflow_error("steps=" + py::repr(count).cast<std::string>() +
                              " does not fit a 64-bit integer");
  }
  if (overflow < 0 || limit < 0) {
    throw py::value_error("steps must be 0 or more, not " + py::repr(count).cast<std::string>());
  }
  // No run is longer than NoStepLimit steps.
  return static_cast<int32_t>(std::min<int64_t>(limit, NoStepLimit));
}

// Builds the profile and the initial condition, checks the other arguments, makes a new chain
// owned by Python, steps it without the GIL, and only then packs the result, so a bad argument
// never reaches the loop.
py::object Run(const std::string& profileName, const py::object& steps, int64_t every,
               const std::string& fields, const std::string& precision, const py::object& onRefresh,
               const py::object& initial, const py::kwargs& params) {
  const Precision arithmetic = PrecisionOf(precision);
  ProgramProfile profile = ProfileWithParameters(profileName, params);
  // A chain given as initial=: the run goes on from it, its t and its steps.
  const PyChain* from = ChainGivenAsInitial(initial);
  const std::optional<InitialCondition> condition =
      from == nullptr
          ? InitialOf(initial, profile)
          : InitialOf(py::array_t<double>(static_cast<py::ssize_t>(from->chain.State().size()),
                                          from->chain.State().data()),
                      profile);
  // The loop's step index and stepsMade are int32_t, so a longer chain cannot go on.
  if (from != nullptr && from->chain.Steps() > NoStepLimit) {
    throw py::value_error("initial: a chain of more than 2^31 - 1 steps cannot go on in a run");
  }
  const int32_t stepLimit = StepLimitOf(steps);
  if (every < 1) throw py::value_error("every must be 1 or more, not " + std::to_string(every));
  if (fields != "probability" && fields != "all") {
    throw py::value_error("fields '" + fields + "': expected 'probability' or 'all'");
  }
  if (!onRefresh.is_none() && !PyCallable_Check(onRefresh.ptr())) {
    throw py::type_error("on_refresh must be callable or None");
  }

  // The chain is owned by a Python object from the start, and is cast back to a reference for the
  // collector and the loop.
  py::object chainObject = py::cast(std::make_unique<PyChain>(
      profile, arithmetic, condition, SiteEnergiesArgument(params, profile)));
  PyChain& chain = chainObject.cast<PyChain&>();
  // Restore carries over the chain's t and step count. initial and initialState are copied so the
  // result reports where the whole run began, not the state it went on from.
  if (from != nullptr) {
    chain.chain.Restore(from->chain.Save());
    chain.initial = from->initial;
    chain.initialState = from->initialState;
  }
  RowCollector rows(chain, chainObject, fields == "all", onRefresh);
  // ThinnedRefreshes decides which refreshes reach Kept or Passed; rows.Stop() goes to RunChain,
  // so requests from signals or on_refresh end the loop.
  ThinnedRefreshes thinned(rows, every);
  RunOutcome outcome;
  {
    // The guard is built before the GIL is released and destroyed after it is taken back, because
    // destruction runs in reverse order. A fresh chain is Idle, so the guard does not raise here.
    ActivityGuard running(chain, PyChain::Activity::Stepping);
    py::gil_scoped_release released;
    UseExtendedPrecision();
    outcome = RunChain(chain.chain, thinned, rows.Stop(), stepLimit);
  }
  // The exception is raised only after the guard has reset the chain to Idle; the rows gathered so
  // far are dropped with it.
  if (rows.error()) throw std::move(*rows.error());

  RunResult result;
  result.profile = py::str(profile.name);
  result.parameters =
      ReadOnly(ParametersDict(chain.chain.Params(), profile.initialScheme, chain.initial));
  result.fields = py::str(fields);
  result.every = py::int_(every);
  rows.FillResult(result);
  const std::span<const double> finalState = chain.chain.State();
  result.final_state =
      py::array_t<double>(static_cast<py::ssize_t>(finalState.size()), finalState.data());
  result.site_energies = ArrayCopy(chain.chain.SiteEnergies());
  result.initial_state = ArrayCopy(chain.initialState);
  result.end = py::str(outcome.EndWord());
  result.steps = py::int_(outcome.stepsMade);
  result.error = outcome.error.empty() ? py::none() : py::object(py::str(outcome.error));
  // What the command line warns of, the result keeps and Python warns of.
  const std::string& warning = outcome.warning;
  result.warning = warning.empty() ? py::none() : py::object(py::str(warning));
  // The result object is built before warning, so that a failed run's exception can carry it. If a
  // warnings filter turns the warning into an error, PyErr_WarnEx returns -1 and that error is
  // raised instead.
  py::object resultObject = py::cast(std::move(result));
  if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) {
    throw py::error_already_set();
  }
  // The FloatingPointError carries the result, so the refreshes before the fault stay reachable
  // from the exception.
  if (outcome.end == RunEnd::Failed) {
    // As Chain.step raises it: the message, the fault and its t, with the
    // refreshes before it.
    py::object error = py::handle(PyExc_FloatingPointError)(outcome.error);
    error.attr("fault") = outcome.fault;
    error.attr("t") = outcome.faultTime;
    error.attr("result") = resultObject;
    Raise(PyExc_FloatingPointError, error);
  }
  return resultObject;
}

constexpr const char* RunDoc =
    R"doc(Runs a program's simulation as `chainsim run` runs it and returns its refreshes.

run(profile, steps=None, every=1, fields="probability", precision="exact",
    on_refresh=None, initial=None, **params) -> RunResult

The run is the batch runner's: the same steps, the same refreshes (steps
0, 2K, 3K, ... for K = refreshEvery), the same cut-off at a refresh whose
norm is above 1.02, the same end. steps limits the number of steps (as
--steps does); every keeps one refresh in every `every` (and always the
last); fields="all" keeps the amplitudes, displacements and velocities
too. Parameters are given by keyword as for Chain, and initial= as for
Chain: the run starts there, as `chainsim run --initial` starts it, at
t = 0. initial= a Chain goes on from that chain, with its t and its step
count, as `chainsim run --resume` goes on: the refreshes fall where they
would have fallen in one run, and steps counts the steps of the whole run.

on_refresh(chain), if given, is called at each kept refresh with the GIL
held: chain is a new Chain of its own holding the state of that refresh
(a snapshot: the script may keep it, and even step it, without touching
the run), with chain.t the refresh's t, chain.last_step the row's step
(the index of the step just made, from 0) and chain.steps =
chain.last_step + 1 the steps made. Returning False (any false value but None) stops the run
there, which then ends "stopped"; an exception it raises stops the run and
is raised by run.

A run whose norm falls below 0.5 (h too long for a stable run) raises a
RuntimeWarning and keeps its text as result.warning, as `chainsim run`
warns on standard error. The result has, besides the state arrays, one
array per derived quantity of the data file: X, P, E_hop, E_site, E_coup,
E_osc, E, peak_site, peak_probability, width, start_probability and msd;
diffusion() fits D to msd.

The GIL is released while the run steps. Ctrl-C stops the run at its next
refresh and raises KeyboardInterrupt. A floating-point fault raises
FloatingPointError with the attributes `fault` (its name, "overflow" say),
`t` (the time of the step that raised it) and `result` (the refreshes
before it).
)doc";

}  // namespace

void BindRun(py::module_& module) {
  py::class_<RunResult> resultClass(
      module, "RunResult",
      "The refreshes of a run of chainsim.run, one row per kept refresh, "
      "with how the run ended and its final state.");
  resultClass.def_readonly("profile", &RunResult::profile, "The profile's name.")
      .def_readonly("parameters", &RunResult::parameters,
                    "The run's parameters, kappaW2, Nt and initialScheme included, and "
                    "under 'initial' the initial condition, as Chain.parameters names it.")
      .def_readonly("fields", &RunResult::fields, "'probability' or 'all'.")
      .def_readonly("every", &RunResult::every, "One refresh in every `every` was kept.")
      .def_readonly("step", &RunResult::step,
                    "int64 array: the index of the step after which each refresh came "
                    "(from 0).")
      .def_readonly("t", &RunResult::t, "The time of each refresh.")
      .def_readonly("norm", &RunResult::norm, "The norm sum |b_n|^2 at each refresh.")
      .def_readonly("probability", &RunResult::probability,
                    "rows x N: |b_n|^2 at each refresh (the space-time map).")
      .def_readonly("re", &RunResult::re, "rows x N: Re b_n, with fields='all'; else None.")
      .def_readonly("im", &RunResult::im, "rows x N: Im b_n, with fields='all'; else None.")
      .def_readonly("displacement", &RunResult::displacement,
                    "rows x N: u_n, with fields='all'; else None.")
      .def_readonly("velocity", &RunResult::velocity,
                    "rows x N: V_n, with fields='all'; else None.")
      .def_readonly("final_state", &RunResult::final_state,
                    "The 4N values of the state after the last step made, row 4n + c as "
                    "Chain.state() and --state-out give them.")
      .def_readonly("site_energies", &RunResult::site_energies,
                    "The on-site energy E_n of every site the run used: etaII0, with the "
                    "disorder's draw of its seed added, or the given site_energies.")
      .def_readonly("initial_state", &RunResult::initial_state,
                    "The 4N values the run started from at t = 0, row 4n + c as "
                    "final_state; a run that went on from a chain has that chain's start.")
      .def_readonly("end", &RunResult::end,
                    "How the run ended: 'completed', 'cut-off', 'stopped' (by steps or "
                    "on_refresh) or 'failed'.")
      .def_readonly("steps", &RunResult::steps, "How many steps were made.")
      .def_readonly("error", &RunResult::error, "What went wrong in a failed run, else None.")
      .def_readonly("warning", &RunResult::warning,
                    "The warning of a run whose norm fell below 0.5 (the step h too long "
                    "for a stable run), as `chainsim run` prints it and raises as a "
                    "RuntimeWarning; else None.")
      .def("__repr__", [](const RunResult& r) {
        // Example: "<chainsim.RunResult name: 500 steps, 6 rows, end=completed>", where rows is
        // the length of the step array.
        return "<chainsim.RunResult " + std::string(py::str(r.profile)) + ": " +
               std::string(py::str(r.steps)) + " steps, " + std::to_string(py::len(r.step)) +
               " rows, end=" + std::string(py::str(r.end)) + ">";
      });

  resultClass.def(
      "diffusion",
      [](const RunResult& r) {
        // Both arrays were built by ArrayOf<double>, one value per row, so t and msd have the same
        // length.
        const auto t = r.t.cast<py::array_t<double>>();
        const auto msd = r.diagnostics[MsdField].cast<py::array_t<double>>();
        return DiffusionCoefficient(std::span<const double>(t.data(), t.size()),
                                    std::span<const double>(msd.data(), msd.size()));
      },
      R"doc(The diffusion coefficient D of the run, as `chainsim sweep collect` gives
it: half the least-squares slope of msd against t over the rows with
t >= t_end / 2 (msd = 2 D t in one dimension); NaN with fewer than two
such rows.)doc");

  for (int32_t i = 0; i < DiagnosticsCount; ++i) {
    // The lambda captures i by value, so each property reads its own slot.
    resultClass.def_property_readonly(
        DiagnosticsNames[i], [i](const RunResult& r) { return r.diagnostics[i]; },
        (std::string("One per row: ") + DiagnosticsDescriptions[i] +
         ", as the data file's dataset of that name.")
            .c_str());
  }

  // These defaults match the signature written in RunDoc.
  module.def("run", &Run, py::arg("profile"), py::arg("steps") = py::none(), py::arg("every") = 1,
             py::arg("fields") = "probability", py::arg("precision") = "exact",
             py::arg("on_refresh") = py::none(), py::arg("initial") = py::none(), RunDoc);
}
