#include "core/chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/chain_internals.h"
#include "core/double_step.h"
#include "core/equations.h"
#include "core/float_env.h"
#include "core/observables.h"
#include "core/site_energies.h"
#include "core/spreading.h"
#include "core/vector_state.h"

Chain::Chain(const ModelParamsRecord& params, Precision precision) {
  if (params.N < 2 || params.N > MaxSites) {
    throw std::invalid_argument("a chain has 2 to " + std::to_string(MaxSites) + " sites, not " +
                                std::to_string(params.N));
  }
  work_.ModelParams = params;
  work_.precision = precision;
  work_.vectorCode = BestVectorCode();
  const size_t sites = static_cast<size_t>(params.N);
  // An exact chain steps from the current slot into the next through its
  // Runge-Kutta stages. A double chain keeps its state and stages in its
  // columns (core/double_work.h) and publishes the state into the current
  // slot alone, for the chain's readers.
  work_.ChainState.stateTable[CurrentSlot].assign(4 * sites, 0.0);
  if (precision == Precision::Exact) {
    work_.ChainState.stateTable[NextSlot].assign(4 * sites, 0.0);
    work_.ChainState.stageIncrement.assign(4 * sites, 0.0);
    for (std::vector<double>& column : work_.ChainState.stageK) column.assign(4 * sites, 0.0);
  }
  work_.etaII = DisorderedSiteEnergies(params);
  work_.tilt.resize(sites);
  for (int32_t n = 0; n < params.N; ++n) work_.tilt[n] = TiltOf(params, n);
  work_.Bi2.assign(sites, 0.0);
  // A chain at rest has no centre: the middle stands in, as for any state
  // without amplitude.
  work_.startCentre = work_.centre = (params.N - 1) / 2.0;
  if (precision == Precision::Double) {
    work_.doubleWork.Allocate(params.N, params.ends == PeriodicEnds);
  }
}

double TiltOf(const ModelParamsRecord& params, int32_t site) {
  const int32_t offset = site - params.N / 2;
  return static_cast<double>(static_cast<long double>(params.delta) *
                             static_cast<long double>(offset));
}

Advanced Chain::Advance(int64_t steps, StepObserver* observer, const StopToken* stop) {
  Advanced result;
  if (steps <= 0) return result;
  BeginSteps();
  ClearFloatingPointFaults();
  ClearUpperVectorHalves();
  const int64_t last = work_.steps + steps;
  int64_t pause =
      observer != nullptr ? observer->NextPause(work_.steps) : std::numeric_limits<int64_t>::max();
  bool published = false;
  while (work_.steps < last) {
    const double t = work_.ChainState.t;
    const double norm = work_.SumBi2;
    // t = h + t, the sum formed in extended precision, as every run counts it.
    work_.ChainState.t = static_cast<double>(static_cast<long double>(work_.ModelParams.h) + t);
    try {
      StepOnce();
      ThrowOnFloatingPointFault(work_.ChainState.t);
    } catch (const FloatingPointFault&) {
      TakeBack(t, norm);
      throw;
    }
    CommitStep();
    ++work_.steps;
    ++result.made;
    published = false;
    if (work_.steps != pause) continue;
    Publish();
    FollowCentre();
    published = true;
    const bool ends = observer->Pause(*this);
    // The observer's own arithmetic may raise flags; only the steps count.
    ClearFloatingPointFaults();
    // Nor may its vector code slow the steps down.
    ClearUpperVectorHalves();
    if (ends || (stop != nullptr && stop->Requested())) {
      result.stopped = true;
      break;
    }
    pause = observer->NextPause(work_.steps);
  }
  if (!published) {
    Publish();
    FollowCentre();
  }
  return result;
}

Snapshot Chain::Save() const {
  Snapshot snapshot;
  snapshot.state.assign(State().begin(), State().end());
  snapshot.t = work_.ChainState.t;
  snapshot.steps = work_.steps;
  snapshot.norm = work_.SumBi2;
  snapshot.startSite = work_.startSite;
  snapshot.startCentre = work_.startCentre;
  snapshot.centre = work_.centre;
  return snapshot;
}

void Chain::Restore(const Snapshot& snapshot) {
  if (snapshot.state.size() != static_cast<size_t>(Equations())) {
    throw std::invalid_argument("a state of " + std::to_string(snapshot.state.size()) +
                                " values cannot be restored into a chain of " +
                                std::to_string(Equations()));
  }
  std::copy(snapshot.state.begin(), snapshot.state.end(), work_.MutableCurrent().begin());
  ChainInternals::StateLoaded(*this);
  work_.ChainState.t = snapshot.t;
  work_.SumBi2 = snapshot.norm;
  work_.startSite = snapshot.startSite;
  if (!std::isnan(snapshot.startCentre)) work_.startCentre = snapshot.startCentre;
  if (!std::isnan(snapshot.centre)) work_.centre = snapshot.centre;
  work_.steps = snapshot.steps;
}

void Chain::UseVectorCode(VectorCode code) {
  if (!HasVectorCode(code)) {
    throw std::invalid_argument(std::string("this processor cannot run ") + VectorCodeName(code) +
                                " code");
  }
  work_.vectorCode = code;
}

void Chain::BeginSteps() {
  if (work_.precision != Precision::Double || columnsCurrent_) return;
  LoadDoubleWork(work_);
  columnsCurrent_ = true;
}

void Chain::StepOnce() {
  if (work_.precision == Precision::Double) {
    DoubleStep(work_);
  } else {
    Rk4StepWithProbabilities(work_);
  }
}

void Chain::CommitStep() {
  if (work_.precision == Precision::Double) {
    // The set that received the new state becomes the current one.
    DoubleWorkRecord& work = work_.doubleWork;
    work.currentSet = work.SetAfter(work.currentSet, 2);
    return;
  }
  std::vector<double>* slots = work_.ChainState.stateTable.data();
  std::copy(slots[NextSlot].begin(), slots[NextSlot].end(), slots[CurrentSlot].begin());
}

void Chain::Publish() {
  if (work_.precision == Precision::Double) PublishDoubleWork(work_);
}

void Chain::FollowCentre() {
  if (work_.ModelParams.ends != PeriodicEnds) return;
  work_.centre = CentreAbout(State(), true, work_.centre);
}

void Chain::TakeBack(double t, double norm) {
  // The failed step wrote only its work arrays, the next-value slot, in an
  // exact chain the probabilities, and in the second-order bath the current
  // velocities, which it kept aside.
  work_.ChainState.t = t;
  if (work_.precision == Precision::Double) {
    TakeBackDoubleStep(work_);
    PublishDoubleWork(work_);
  } else {
    std::copy(work_.Current().begin(), work_.Current().end(),
              work_.ChainState.stateTable[NextSlot].begin());
    UpdateProbabilities(work_);
  }
  work_.SumBi2 = norm;
}

void ChainInternals::SiteEnergiesChanged(Chain& chain) {
  if (!chain.columnsCurrent_) return;
  chain.Publish();
  chain.columnsCurrent_ = false;
}

void ChainInternals::StateLoaded(Chain& chain) {
  ChainWork& work = chain.work_;
  if (work.precision == Precision::Exact) {
    std::copy(work.Current().begin(), work.Current().end(),
              work.ChainState.stateTable[NextSlot].begin());
    UpdateProbabilities(work);
  } else {
    // The probabilities as the double path forms them after each of its
    // steps, so that a restored chain shows what the chain it was saved
    // from showed; the norm as the exact path sums it.
    const std::span<const double> x = work.Current();
    for (int32_t n = 0; n < work.Sites(); ++n) {
      work.Bi2[n] = x[4 * n] * x[4 * n] + x[4 * n + 1] * x[4 * n + 1];
    }
    work.SumBi2 = NormOf(x);
  }
  // A state put in by hand is where the spreading is measured from.
  work.startCentre = StartCentreOf(work.Current(), work.ModelParams.ends == PeriodicEnds);
  work.centre = work.startCentre;
  chain.columnsCurrent_ = false;
}
