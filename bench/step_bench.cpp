// One Runge-Kutta step of each program's chain, by the site sweep the run
// uses and by the row-by-row defining form; and the step right after code that
// left the upper halves of the AVX registers in use.
#include <benchmark/benchmark.h>

#include "core/equations.h"
#include "core/observables.h"
#include "core/vector_state.h"
#include "profiles/program_profile.h"
#include "tests/support/dirty_vector_state.h"

namespace {

template <void (*Step)(Chain&)>
void BM_Step(benchmark::State& state) {
  const ProgramProfile& profile = *AllProfiles()[state.range(0)];
  Chain chain = ProgramChain(profile);
  for (auto _ : state) {
    Step(chain);
    benchmark::DoNotOptimize(UpdateProbabilities(chain));
    CommitStep(chain);
  }
  state.SetLabel(profile.name);
  state.counters["sites"] = profile.ModelParams.N;
}

// chainsim101's step after vector code, as at a refresh of the window, without
// (0) and with (1) ClearUpperVectorHalves before it.
void BM_StepAfterVectorCode(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx")) {
    state.SkipWithError("the processor has no AVX registers");
    return;
  }
  Chain chain = ProgramChain(*AllProfiles()[0]);
  const bool clear = state.range(0) != 0;
  for (auto _ : state) {
    DirtyUpperVectorHalves();
    if (clear) ClearUpperVectorHalves();
    Rk4Step(chain);
    benchmark::DoNotOptimize(UpdateProbabilities(chain));
    CommitStep(chain);
  }
}

}  // namespace

BENCHMARK(BM_Step<Rk4Step>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step<Rk4StepByRows>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAfterVectorCode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
