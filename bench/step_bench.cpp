// One Runge-Kutta step of each program's chain, by the site sweep the run
// uses and by the row-by-row defining form; the step right after code that
// left the upper halves of the AVX registers in use; and one step of each
// arithmetic, and of the yardstick, by the number of sites.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "bench/rk4_yardstick.h"
#include "core/chain_internals.h"
#include "core/equations.h"
#include "core/observables.h"
#include "core/vector_state.h"
#include "profiles/program_profile.h"
#include "tests/support/dirty_vector_state.h"

namespace {

/// The next value becomes the current one, as the chain commits a step.
void Commit(ChainWork& chain) {
  std::vector<double>* slots = chain.ChainState.stateTable.data();
  std::copy(slots[NextSlot].begin(), slots[NextSlot].end(), slots[CurrentSlot].begin());
}

template <void (*Step)(ChainWork&)>
void BM_Step(benchmark::State& state) {
  const ProgramProfile& profile = *AllProfiles()[state.range(0)];
  ChainWork chain = ChainInternals::Work(ProgramChain(profile));
  for (auto _ : state) {
    Step(chain);
    benchmark::DoNotOptimize(UpdateProbabilities(chain));
    Commit(chain);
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
  ChainWork chain = ChainInternals::Work(ProgramChain(*AllProfiles()[0]));
  const bool clear = state.range(0) != 0;
  for (auto _ : state) {
    DirtyUpperVectorHalves();
    if (clear) ClearUpperVectorHalves();
    Rk4Step(chain);
    benchmark::DoNotOptimize(UpdateProbabilities(chain));
    Commit(chain);
  }
}

/// chainsim101's chain with N sites, in its initial state.
Chain ChainOfSites(int32_t N, Precision precision) {
  ProgramProfile profile = Chainsim101Profile;
  profile.ModelParams.N = N;
  return ProgramChain(profile, precision);
}

void CountSites(benchmark::State& state, int32_t N) {
  state.counters["sites"] = N;
  state.counters["per_site"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A step as the time loop makes it between refreshes, in either arithmetic
// (for double, the vector code CHAINSIM_VECTOR_CODE names, else the widest).
template <Precision precision>
void BM_PathStep(benchmark::State& state) {
  const int32_t N = static_cast<int32_t>(state.range(0));
  Chain chain = ChainOfSites(N, precision);
  if (const char* name = std::getenv("CHAINSIM_VECTOR_CODE")) {
    if (const std::optional<VectorCode> code = VectorCodeNamed(name)) chain.UseVectorCode(*code);
  }
  // In runs of steps, as between two refreshes.
  while (state.KeepRunningBatch(100)) {
    chain.Advance(100);
    benchmark::DoNotOptimize(chain.Norm());
  }
  if (precision == Precision::Double) state.SetLabel(VectorCodeName(chain.Code()));
  CountSites(state, N);
}

void BM_YardstickStep(benchmark::State& state) {
  const int32_t N = static_cast<int32_t>(state.range(0));
  const Chain chain = ChainOfSites(N, Precision::Exact);
  YardstickChain yardstick(chain.Params(), chain.State(), chain.SiteEnergies(), chain.Tilts());
  for (auto _ : state) benchmark::DoNotOptimize(yardstick.Step());
  CountSites(state, N);
}

void SiteCounts(benchmark::internal::Benchmark* bench) {
  for (int64_t N : {101, 1001, 2001, 5001, 10001, 20000}) bench->Arg(N);
  bench->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_PathStep<Precision::Exact>)->Apply(SiteCounts);
BENCHMARK(BM_PathStep<Precision::Double>)->Apply(SiteCounts);
BENCHMARK(BM_YardstickStep)->Apply(SiteCounts);
BENCHMARK(BM_Step<Rk4Step>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step<Rk4StepByRows>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAfterVectorCode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
