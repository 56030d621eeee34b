// What a data file's checkpoint costs at a flush: the checkpoint written in
// place (the state, its counts and their digest), once, or as a run writes
// it, its spare and then itself each followed by a flush, against the flush
// alone, in a file like a run's, for the chains of the four programs and a
// long one.
// A run flushes at most ten times a second, so a checkpoint of C µs costs at
// most 10 C µs a second of run: C = 100 µs would be 0.1 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "store/checkpoint.h"

namespace {

std::string TemporaryFile() {
  std::string path = "/tmp/chainsim-checkpoint-bench-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor >= 0) close(descriptor);
  return path;
}

template <int copies>
void BM_Flush(benchmark::State& state) {
  const int32_t N = static_cast<int32_t>(state.range(0));
  const std::string path = TemporaryFile();
  {
    CheckpointPairFile file(path, N);
    Checkpoint checkpoint;
    checkpoint.where.state.assign(4 * static_cast<size_t>(N), 0.25);
    for (auto _ : state) {
      ++checkpoint.where.steps;
      checkpoint.where.t += 0.01;
      if constexpr (copies == 2) {
        file.Write(true, checkpoint);
        file.Flush();
      }
      if constexpr (copies >= 1) file.Write(false, checkpoint);
      file.Flush();
    }
  }
  std::remove(path.c_str());
}

BENCHMARK(BM_Flush<0>)->Arg(71)->Arg(101)->Arg(201)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Flush<1>)->Arg(71)->Arg(101)->Arg(201)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Flush<2>)->Arg(71)->Arg(101)->Arg(201)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
