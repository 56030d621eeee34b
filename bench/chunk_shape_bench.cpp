// What the chunk shape of a data file's per-site rows costs its readers: a
// dataset of ROWS rows of N doubles written in each shape into a temporary
// file, then one row read alone (the viewer's slider; median of 21 rows
// spread over the file) and every row read in blocks of whole chunks of
// about 8 MiB (the replay's map and the pictures), the file in the page
// cache as a file just written is.
// Usage: chunk_shape_bench FOLDER N ROWS CHUNK_ROWSxCHUNK_SITES...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/chunked_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: chunk_shape_bench FOLDER N ROWS CHUNK_ROWSxCHUNK_SITES...\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/chunk_shape_bench.h5";
  const uint64_t sites = std::strtoull(argv[2], nullptr, 10);
  const uint64_t rows = std::strtoull(argv[3], nullptr, 10);
  std::vector<double> row(sites);
  for (uint64_t n = 0; n < sites; ++n) row[n] = 1.0 / static_cast<double>(n + 1);
  for (int shape = 4; shape < argc; ++shape) {
    unsigned long long chunk[2] = {1, sites};
    std::sscanf(argv[shape], "%llux%llu", &chunk[0], &chunk[1]);
    auto start = Clock::now();
    {
      // Row by row, as a run writes them.
      ChunkedRows file = ChunkedRows::Create(path, sites, chunk[0], chunk[1]);
      for (uint64_t r = 0; r < rows; ++r) file.Append(row.data());
    }
    const double writeMs = MsSince(start);
    const ChunkedRows file = ChunkedRows::Open(path);
    std::vector<double> times;
    for (uint64_t i = 0; i < 21; ++i) {
      start = Clock::now();
      file.Read((rows - 1) * i / 20, 1, row.data());
      times.push_back(MsSince(start));
    }
    std::sort(times.begin(), times.end());
    const uint64_t blockRows =
        std::max<uint64_t>((uint64_t{8} << 20) / (8 * sites) / chunk[0], 1) * chunk[0];
    std::vector<double> block(blockRows * sites);
    start = Clock::now();
    for (uint64_t first = 0; first < rows; first += blockRows) {
      file.Read(first, std::min(blockRows, rows - first), block.data());
    }
    const double allMs = MsSince(start);
    const double megabytes = static_cast<double>(rows * sites * 8) / (1 << 20);
    std::printf(
        "N=%llu rows=%llu chunk %llux%llu (%.0f KiB): write %.0f ms, a row %.3f ms, every row "
        "%.0f ms (%.0f MiB/s)\n",
        static_cast<unsigned long long>(sites), static_cast<unsigned long long>(rows),
        static_cast<unsigned long long>(chunk[0]), static_cast<unsigned long long>(chunk[1]),
        static_cast<double>(chunk[0] * chunk[1] * 8) / 1024, writeMs, times[10], allMs,
        megabytes / allMs * 1e3);
  }
  std::remove(path.c_str());
  return 0;
}
