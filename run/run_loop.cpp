#include "run/run_loop.h"

#include <algorithm>

#include "core/float_env.h"
#include "core/step.h"
#include "core/time_step.h"
#include "core/vector_state.h"

namespace {

RefreshView ViewOf(const Chain& chain, int32_t step, bool cutOff) {
  return {step, chain.ChainState.t, chain.SumBi2, cutOff, chain.Bi2, chain.Newest()};
}

/// The mark the loop refreshes at when it reaches it, for a loop that begins
/// at step `from`: the refreshes come at steps 0, 2K, 3K, 4K, ...
int64_t RefreshMarkFrom(int32_t from, int32_t refreshEvery) {
  const int64_t every = refreshEvery;
  // Step 0 refreshes whatever the mark; the one after it is at 2K.
  if (from == 0) return every;
  return std::max(2 * every, (from + every - 1) / every * every);
}

}  // namespace

LoopOutcome RunTimeLoop(Chain& chain, RunObserver& observer, const StopToken& stop,
                        int32_t stepLimit, int32_t stepsMade) {
  const double h = chain.ModelParams.h;
  const int32_t Nt = ComputeNt(chain.ModelParams.Max_t, h);
  const int32_t refreshEvery = chain.ModelParams.refreshEvery;
  // 64 bits so that a huge refreshEvery cannot overflow the mark.
  int64_t nextRefresh = RefreshMarkFrom(stepsMade, refreshEvery);
  int32_t stepIndex = stepsMade;
  LoopOutcome result;
  result.stepsMade = stepsMade;
  if (stepsMade > 0) result.SumBi2 = chain.SumBi2;
  // A bath's noise follows the step index of the whole run.
  chain.stepCount = stepsMade;

  observer.RunStarts(chain);
  BeginSteps(chain);
  ClearFloatingPointFaults();
  ClearUpperVectorHalves();
  try {
    while (stepIndex < Nt - 1 && result.stepsMade < stepLimit) {
      const int32_t step = stepIndex;
      AdvanceTime(chain);
      AdvanceStep(chain);
      result.SumBi2 = chain.SumBi2;
      ThrowOnFloatingPointFault(chain.ChainState.t);

      if (step >= nextRefresh || step == 0) {
        PublishNewest(chain);
        const bool cutOff = result.SumBi2 > NormCutOff;
        if (cutOff) {
          stepIndex = Nt;
          result.end = LoopEnd::CutOff;
        }
        observer.Refresh(chain, ViewOf(chain, step, cutOff));
        // The observer's own arithmetic may raise flags; only the steps count.
        ClearFloatingPointFaults();
        // Nor may its vector code slow the steps down.
        ClearUpperVectorHalves();
        if (stop.Requested() || observer.AsksToStop()) {
          stepIndex = Nt;
          if (!cutOff) result.end = LoopEnd::Stopped;
        }
        nextRefresh += refreshEvery;
      }

      CommitStep(chain);
      ++stepIndex;
      ++result.stepsMade;
    }
    if (result.end == LoopEnd::Completed && stepIndex < Nt - 1) result.end = LoopEnd::StepLimit;
  } catch (const FloatingPointFault& fault) {
    result.SumBi2 = chain.SumBi2;  // the norm of the step that failed
    result.end = LoopEnd::Failed;
    result.error = fault.what();
  }
  EndSteps(chain);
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
    case LoopEnd::StepLimit:
      return "stopped";
    case LoopEnd::Failed:
      return "failed";
  }
  return "?";
}
