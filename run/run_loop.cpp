#include "run/run_loop.h"

#include "core/chain_state.h"
#include "core/equations.h"
#include "core/float_env.h"
#include "core/model_params.h"
#include "core/observables.h"
#include "core/vector_state.h"

volatile std::sig_atomic_t stopRequested = 0;

int32_t RunTimeLoop(double h, RunFrontEnd& frontEnd, LoopOutcome* outcome, int32_t stepLimit) {
  const int32_t Nt = ComputeNt(ModelParams.Max_t, h);
  const int32_t refreshEvery = ModelParams.refreshEvery;
  // 64 bits so that a huge refreshEvery cannot overflow the mark.
  int64_t nextRefresh = refreshEvery;
  int32_t stepIndex = 0;
  LoopOutcome result;

  ClearFloatingPointFaults();
  ClearUpperVectorHalves();
  while (stepIndex < Nt - 1 && result.stepsMade < stepLimit) {
    const int32_t step = stepIndex;
    ChainState.t = static_cast<double>(static_cast<long double>(h) + ChainState.t);
    Rk4Step();
    result.SumBi2 = UpdateProbabilities();
    ThrowOnFloatingPointFault(ChainState.t);

    if (step >= nextRefresh || step == 0) {
      frontEnd.ShowSimulatedTime(ChainState.t);
      if (result.SumBi2 > NormCutOff) {
        stepIndex = Nt;
        result.end = LoopEnd::CutOff;
        frontEnd.MarkCutOff();
      }
      frontEnd.DrawRefresh({step, ChainState.t, result.SumBi2});
      frontEnd.ShowElapsedTime(ElapsedClock());
      frontEnd.ProcessPendingEvents();
      // The front end's own arithmetic may raise flags; only the steps count.
      ClearFloatingPointFaults();
      // Nor may its vector code slow the steps down.
      ClearUpperVectorHalves();
      if (stopRequested != 0) {
        stepIndex = Nt;
        if (result.end != LoopEnd::CutOff) result.end = LoopEnd::Stopped;
      }
      nextRefresh += refreshEvery;
    }

    CommitStep();
    ++stepIndex;
    ++result.stepsMade;
  }
  if (result.end == LoopEnd::Completed && stepIndex < Nt - 1) result.end = LoopEnd::StepLimit;

  frontEnd.DrawFinalProfile();
  if (outcome != nullptr) *outcome = result;
  return 1;
}
