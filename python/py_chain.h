#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/initial_condition.h"
#include "profiles/program_profile.h"

namespace py = pybind11;

/// The chain behind a chainsim.Chain: a chain of a profile, holding its
/// initial state until it steps, and what Python shows of it.
///
/// Python sees the chain's own state and probabilities: after a whole step,
/// and at a refresh of a run the step the refresh shows.
class PyChain {
 public:
  /// What the chain is doing, so that no two calls step it at once and no
  /// copy is read while it changes.
  enum class Activity {
    Idle,
    Stepping,   // in step() or run(), without the GIL
    AtRefresh,  // a run's refresh is calling Python: may be read, not stepped
  };

  /// A chain of the profile at t = 0, in the initial condition if one is
  /// given (one InitialOf accepts), else in the profile's scheme, with the
  /// given on-site energies if any. Raises ValueError for what the
  /// arithmetic does not run (ModelRefusal) or energies that do not fit.
  PyChain(const ProgramProfile& profile, Precision precision,
          const std::optional<InitialCondition>& initial = std::nullopt,
          const std::vector<double>& siteEnergies = {});

  /// A chain of its own where `where` stood, with the profile, arithmetic
  /// and initial condition of `from`: a copy of a run's chain at a refresh.
  PyChain(const PyChain& from, const Snapshot& where);

  /// Makes n whole steps without the GIL. Every refreshEvery steps of the
  /// chain it takes the GIL to let Python handle a signal; an exception
  /// (KeyboardInterrupt) then leaves the chain at that step. A fault raises
  /// FloatingPointError, the chain left at the step before it.
  void Step(int64_t n);

  /// Raises RuntimeError unless the chain's state may be read now.
  void CheckReadable() const;

  Chain chain;
  ProgramProfile profile;
  std::string initial;  // the initial condition, as InitialName names it
  // The 4N values the run started from at t = 0: a chain that goes on from
  // another keeps that one's start.
  std::vector<double> initialState;
  Activity activity = Activity::Idle;
};

/// Sets the chain's activity for as long as it lives, and back to Idle then.
/// Raises RuntimeError if the chain is not Idle.
class ActivityGuard {
 public:
  ActivityGuard(PyChain& chain, PyChain::Activity activity);
  ~ActivityGuard();
  ActivityGuard(const ActivityGuard&) = delete;
  ActivityGuard& operator=(const ActivityGuard&) = delete;

 private:
  PyChain& chain_;
};

/// The chain behind initial= if it is a Chain, else nullptr.
const PyChain* ChainGivenAsInitial(const py::object& initial);

/// A NumPy array of its own holding a copy of the values.
py::object ArrayCopy(std::span<const double> values);

/// Adds the class Chain to the module.
void BindChain(py::module_& module);
