// What a data file's checkpoint costs at a flush: the checkpoint written in
// place (the state, its counts and their digest), against the flush alone,
// in a file like a run's, for the chains of the four programs and a long one.
// A run flushes at most ten times a second, so a checkpoint of C µs costs at
// most 10 C µs a second of run: C = 100 µs would be 0.1 %.
#include <H5Cpp.h>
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

template <bool withCheckpoint>
void BM_Flush(benchmark::State& state) {
  const int32_t N = static_cast<int32_t>(state.range(0));
  const std::string path = TemporaryFile();
  {
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::DataSet set = CreateCheckpoint(file, N);
    Checkpoint checkpoint;
    checkpoint.where.state.assign(4 * static_cast<size_t>(N), 0.25);
    for (auto _ : state) {
      if constexpr (withCheckpoint) {
        ++checkpoint.where.steps;
        checkpoint.where.t += 0.01;
        WriteCheckpoint(set, checkpoint);
      }
      file.flush(H5F_SCOPE_LOCAL);
    }
  }
  std::remove(path.c_str());
}

BENCHMARK(BM_Flush<false>)->Arg(71)->Arg(101)->Arg(201)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Flush<true>)->Arg(71)->Arg(101)->Arg(201)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
