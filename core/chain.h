#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/chain_work.h"
#include "core/model_params.h"
#include "core/precision.h"
#include "core/stop_token.h"

class Chain;

/// Where a chain stands, whole: enough to go on from it to the same bits as
/// a chain that never stopped.
struct Snapshot {
  std::vector<double> state;  // 4N values, row 4n + c
  double t = 0.0;
  int64_t steps = 0;       // steps made to reach the state
  double norm = 0.0;       // the norm the step that reached the state gave it
  int32_t startSite = -1;  // the site of a site:K start, else -1
  // Where the run started and, on a ring, the centre followed to the state;
  // NaN where not known: then the state's own centre (StartCentreOf).
  double startCentre = std::numeric_limits<double>::quiet_NaN();
  double centre = std::numeric_limits<double>::quiet_NaN();
};

/// Told of a chain at the pauses of Chain::Advance: the steps after which
/// someone has to see the state (a refresh), and nowhere else, so that the
/// steps between them run without interruption.
class StepObserver {
 public:
  virtual ~StepObserver() = default;
  /// The step count at which Advance pauses next, given the steps made so
  /// far; above `steps`.
  virtual int64_t NextPause(int64_t steps) const = 0;
  /// At a pause: the chain reads as after its latest step. True ends the
  /// Advance there.
  virtual bool Pause(const Chain& chain) = 0;
};

/// How an Advance ended.
struct Advanced {
  int64_t made = 0;      // steps made
  bool stopped = false;  // a pause ended it: the observer or the stop token
};

/// One simulation: its parameters, its state and every array its step and
/// its observables need, sized to its N. Chains share nothing; two of them
/// step side by side in one process, or on two threads.
///
/// Between Advances, and at its pauses, the chain reads as after a whole
/// step: its state, |b_n|^2 and norm, t and the steps made. Where its
/// arithmetic keeps the state while it steps is its own business.
class Chain {
 public:
  /// A chain at rest (every value 0, t = 0) with these parameters, each
  /// site's energy etaII0 with its disorder; throws std::invalid_argument
  /// unless 2 <= N <= MaxSites. kappaW2 and Nt are taken as given
  /// (DeriveModelParams forms them). A double chain runs the widest vector
  /// code the processor has.
  explicit Chain(const ModelParamsRecord& params, Precision precision = Precision::Exact);

  /// A chain of its own where this one stands, with everything it holds (its
  /// site energies and vector code too): it goes on to the same bits. The
  /// one way to copy a chain, so that none is copied by accident.
  Chain Clone() const { return Chain(*this); }
  Chain(Chain&&) = default;
  Chain& operator=(Chain&&) = default;
  Chain& operator=(const Chain&) = delete;

  /// Makes up to `steps` whole steps in the chain's arithmetic. The observer
  /// (if any) sees the chain at each pause it asks for; after each, a stop
  /// requested ends the Advance. A step that raises a floating-point fault
  /// puts the chain back as it was before that step and throws
  /// FloatingPointFault, naming the fault and the time of the failed step.
  Advanced Advance(int64_t steps, StepObserver* observer, const StopToken* stop);
  Advanced Advance(int64_t steps) { return Advance(steps, nullptr, nullptr); }

  /// Where the chain stands now.
  Snapshot Save() const;
  /// Puts the chain where the snapshot stood; throws std::invalid_argument
  /// if the state is not of this chain's size.
  void Restore(const Snapshot& snapshot);

  /// Makes the double path run this code from its next step on; throws
  /// std::invalid_argument if the processor cannot run it.
  void UseVectorCode(VectorCode code);

  const ModelParamsRecord& Params() const { return work_.ModelParams; }
  Precision Arithmetic() const { return work_.precision; }
  VectorCode Code() const { return work_.vectorCode; }
  int32_t Sites() const { return work_.Sites(); }
  int32_t Equations() const { return 4 * work_.Sites(); }
  double T() const { return work_.ChainState.t; }
  int64_t Steps() const { return work_.steps; }
  double Norm() const { return work_.SumBi2; }
  /// The state, row 4n + c; a view that follows the chain as it steps.
  std::span<const double> State() const { return work_.Current(); }
  /// |b_n|^2 of every site of the state; a view like State().
  std::span<const double> Probabilities() const { return work_.Bi2; }
  std::span<const double> SiteEnergies() const { return work_.etaII; }
  /// The energies GiveSiteEnergies gave the chain; empty if none.
  std::span<const double> GivenSiteEnergies() const { return work_.givenSiteEnergies; }
  /// delta * (n - N div 2) of every site, as the step rounds it.
  std::span<const double> Tilts() const { return work_.tilt; }
  int32_t StartSite() const { return work_.startSite; }
  /// The centre of the state the run started from, n0 of msd: the state
  /// last put into the chain (an initial condition), or a snapshot's.
  double StartCentre() const { return work_.startCentre; }
  /// On a ring, the charge's centre followed across the seam: the one of
  /// the state at each pause of Advance and at its end, each about the one
  /// before, so that it goes on past N as the charge goes round. A charge
  /// that moves half the ring between two of them is followed wrongly.
  double FollowedCentre() const { return work_.centre; }

 private:
  friend struct ChainInternals;

  /// Member by member, which is whole: a chain holds no pointer into itself,
  /// and the double path's columns keep their offsets in the copy.
  Chain(const Chain&) = default;

  void BeginSteps();
  void StepOnce();
  void CommitStep();
  void Publish();
  /// Moves the followed centre to the state's (a ring's only).
  void FollowCentre();
  /// After a step that failed: the state before it, its t and norm.
  void TakeBack(double t, double norm);

  ChainWork work_;
  /// A double chain's columns hold its state: they do after it stepped,
  /// until something puts a state into its slots.
  bool columnsCurrent_ = false;
};
