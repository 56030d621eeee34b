// One Runge-Kutta step of each program's chain, by the site sweep the run
// uses and by the row-by-row defining form.
#include <benchmark/benchmark.h>

#include "core/chain_state.h"
#include "core/equations.h"
#include "core/float_env.h"
#include "core/initial_state.h"
#include "core/observables.h"
#include "profiles/program_profile.h"

namespace {

void Prepare(const ProgramProfile& profile) {
  UseExtendedPrecision();
  FillModelParams(profile);
  BuildInitialState(profile.initialScheme);
  LoadInitialState();
}

template <void (*Step)()>
void BM_Step(benchmark::State& state) {
  const ProgramProfile& profile = *AllProfiles()[state.range(0)];
  Prepare(profile);
  for (auto _ : state) {
    Step();
    benchmark::DoNotOptimize(UpdateProbabilities());
    CommitStep();
  }
  state.SetLabel(profile.name);
  state.counters["sites"] = profile.N;
}

}  // namespace

BENCHMARK(BM_Step<Rk4Step>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step<Rk4StepByRows>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
