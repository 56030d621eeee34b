/*
 * Runs one windowed run in a fixed order: the front end's setup, the parameters from the profile,
 * an initial state checked for floating-point faults, the reference and start drawings, then the
 * time loop with ModelParams' step h.
 */
#include "run/run_sequence.h"

#include "core/chain_state.h"
#include "core/float_env.h"
#include "core/initial_state.h"
#include "core/model_params.h"

LoopOutcome PerformRun(const ProgramProfile& profile, RunFrontEnd& frontEnd, int32_t stepLimit) {
  UseExtendedPrecision();
  frontEnd.SetUpWindow();
  frontEnd.ShowMaxTimeCaption();
  frontEnd.SetUpChartPanels();
  frontEnd.ShowParameterCaption();
  FillModelParams(profile);
  frontEnd.ScaleProfileAxes();
  // A parameter set can make an initial value overflow single precision.
  ClearFloatingPointFaults();
  BuildInitialState(profile.initialScheme);
  // A fault raised while the initial state was built is thrown here, before any profile is drawn
  // from that state.
  ThrowOnFloatingPointFault(ChainState.t);
  frontEnd.DrawReferenceProfiles();
  frontEnd.WriteParameterReport();
  LoadInitialState();
  StartElapsedClock();
  frontEnd.ShowElapsedTime(ElapsedClock());
  stopRequested = 0;
  frontEnd.DrawStartProfiles();

  LoopOutcome outcome;
  RunTimeLoop(ModelParams.h, frontEnd, &outcome, stepLimit);
  return outcome;
}
