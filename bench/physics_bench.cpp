// One step of the double path with each addition to the model against the
// plain step in the same run: disordered site energies, a ring, and a
// temperature bath (the step and its kicks) in each of its two schemes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "profiles/program_profile.h"

namespace {

enum Variant : int64_t { Plain, Disorder, Ring, Bath, FirstOrder };

/// chainsim171's chain (damped, coupled) with N sites in the double path,
/// with the variant's addition.
Chain ChainOf(int32_t N, Variant variant) {
  ProgramProfile profile = Chainsim171Profile;
  ModelParamsRecord& p = profile.ModelParams;
  p.N = N;
  p.seed = 5;
  if (variant == Disorder) p.disorder = 2.0;
  if (variant == Ring) p.ends = PeriodicEnds;
  if (variant == Bath || variant == FirstOrder) p.temperature = 0.1;
  if (variant == FirstOrder) p.bathScheme = FirstOrderBath;
  Chain chain = ProgramChain(profile, Precision::Double);
  if (const char* name = std::getenv("CHAINSIM_VECTOR_CODE")) {
    if (const std::optional<VectorCode> code = VectorCodeNamed(name)) chain.UseVectorCode(*code);
  }
  return chain;
}

void BM_DoubleStep(benchmark::State& state) {
  const int32_t N = static_cast<int32_t>(state.range(0));
  const Variant variant = static_cast<Variant>(state.range(1));
  Chain chain = ChainOf(N, variant);
  // In runs of steps, as between two refreshes.
  while (state.KeepRunningBatch(100)) {
    chain.Advance(100);
    benchmark::DoNotOptimize(chain.Norm());
  }
  constexpr const char* Names[] = {"plain", "disorder", "ring", "bath", "first-order bath"};
  state.SetLabel(std::string(Names[variant]) + " " + VectorCodeName(chain.Code()));
  state.counters["per_site"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_DoubleStep)
    ->ArgsProduct({{101, 1001, 20000}, {Plain, Disorder, Ring, Bath, FirstOrder}})
    ->Unit(benchmark::kMicrosecond);
