/*
 * Drives a chain through its run. RunTimeLoop fixes the last step from Nt and the step limit, and
 * Chain::Advance pauses where Refreshes::NextPause says. At each pause, Refreshes tells the
 * observer, notes a cut-off, then checks the stop token and the observer's AsksToStop; returning
 * true ends Advance. A floating-point fault ends the loop as Failed. Either way, the observer is
 * told RunEnds with the outcome.
 */
#include "run/run_loop.h"

#include <algorithm>

#include "core/float_env.h"

namespace {

/// The run's refreshes as the pauses of Chain::Advance: the step with index
/// s (s + 1 steps made) refreshes when s is 0, 2K, 3K, 4K, ...
class Refreshes : public StepObserver {
 public:
  Refreshes(RunObserver& observer, const StopToken& stop, int32_t refreshEvery)
      : observer_(observer), stop_(stop), every_(refreshEvery) {}

  // Returns how many steps have been made at the next pause. Example with K = 10: 0 steps gives 1,
  // which refreshes step index 0. Any count from 1 to 20 gives max(20, 20) + 1 = 21, which is
  // index 20. 21 steps gives max(20, 30) + 1 = 31, which is index 30.
  int64_t NextPause(int64_t steps) const override {
    if (steps == 0) return 1;
    // 64 bits so that a huge refreshEvery cannot overflow the mark.
    return std::max(2 * every_, (steps + every_ - 1) / every_ * every_) + 1;
  }

  bool Pause(const Chain& chain) override {
    // Steps counts the steps made, so the step just made has index Steps - 1.
    const int32_t step = static_cast<int32_t>(chain.Steps() - 1);
    const bool cutOff = chain.Norm() > NormCutOff;
    if (cutOff) end_ = LoopEnd::CutOff;
    observer_.Refresh(
        chain, {step, chain.T(), chain.Norm(), cutOff, chain.Probabilities(), chain.State()});
    if (stop_.Requested() || observer_.AsksToStop()) {
      // A cut-off at the same refresh keeps CutOff as the end, because the norm check comes first.
      if (!cutOff) end_ = LoopEnd::Stopped;
      return true;
    }
    return cutOff;
  }

  /// Completed unless a refresh ended the run.
  LoopEnd End() const { return end_; }

 private:
  RunObserver& observer_;
  const StopToken& stop_;
  int64_t every_;
  LoopEnd end_ = LoopEnd::Completed;
};

}  // namespace

LoopOutcome RunTimeLoop(Chain& chain, RunObserver& observer, const StopToken& stop,
                        int32_t stepLimit) {
  const int32_t Nt = ComputeNt(chain.Params().Max_t, chain.Params().h);
  // Example: with Nt = 1000, 100 steps already made and stepLimit 50, lastStep is min(999, 150) =
  // 150, so Advance makes 50 steps.
  const int64_t lastStep = std::min<int64_t>(Nt - 1, chain.Steps() + stepLimit);
  LoopOutcome result;
  result.stepsMade = static_cast<int32_t>(chain.Steps());
  if (chain.Steps() > 0) result.SumBi2 = chain.Norm();

  observer.RunStarts(chain);
  Refreshes refreshes(observer, stop, chain.Params().refreshEvery);
  try {
    const Advanced advanced =
        chain.Advance(std::max<int64_t>(lastStep - chain.Steps(), 0), &refreshes, nullptr);
    result.end = refreshes.End();
    // If Advance was not stopped and stops short of step Nt - 1, only the step limit can have
    // ended it.
    if (!advanced.stopped && chain.Steps() < Nt - 1) result.end = LoopEnd::StepLimit;
  } catch (const FloatingPointFault& fault) {
    result.end = LoopEnd::Failed;
    result.error = fault.what();
    result.fault = fault.fault();
    result.faultTime = fault.t();
  }
  result.stepsMade = static_cast<int32_t>(chain.Steps());
  if (chain.Steps() > 0) result.SumBi2 = chain.Norm();
  observer.RunEnds(chain, result);
  return result;
}

const char* EndName(LoopEnd end) {
  switch (end) {
    case LoopEnd::Completed:
      return "completed";
    case LoopEnd::CutOff:
      return "cut-off";
    case LoopEnd::Stopped:
    // Both a stop request and the caller's step limit read as "stopped" in a summary.
    case LoopEnd::StepLimit:
      return "stopped";
    case LoopEnd::Failed:
      return "failed";
  }
  return "?";
}
