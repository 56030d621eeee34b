// What the chunk shape of a data file's per-site rows costs its readers: a
// dataset of ROWS rows of N doubles written in each shape into a temporary
// file, then one row read alone (the viewer's slider; median of 21 rows
// spread over the file) and every row read in blocks of whole chunks of
// about 8 MiB (the replay's map and the pictures), the file in the page
// cache as a file just written is.
// Usage: chunk_shape_bench FOLDER N ROWS CHUNK_ROWSxCHUNK_SITES...
#include <H5Cpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void ReadRows(const H5::DataSet& set, hsize_t first, hsize_t count, hsize_t sites, double* into) {
  H5::DataSpace part = set.getSpace();
  const hsize_t start[2] = {first, 0};
  const hsize_t extent[2] = {count, sites};
  part.selectHyperslab(H5S_SELECT_SET, extent, start);
  set.read(into, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, extent), part);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: chunk_shape_bench FOLDER N ROWS CHUNK_ROWSxCHUNK_SITES...\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/chunk_shape_bench.h5";
  const hsize_t sites = std::strtoull(argv[2], nullptr, 10);
  const hsize_t rows = std::strtoull(argv[3], nullptr, 10);
  std::vector<double> row(sites);
  for (hsize_t n = 0; n < sites; ++n) row[n] = 1.0 / static_cast<double>(n + 1);
  for (int shape = 4; shape < argc; ++shape) {
    hsize_t chunk[2] = {1, sites};
    std::sscanf(argv[shape], "%llux%llu", &chunk[0], &chunk[1]);
    auto start = Clock::now();
    {
      H5::H5File file(path, H5F_ACC_TRUNC);
      const hsize_t dims[2] = {0, sites};
      const hsize_t most[2] = {H5S_UNLIMITED, sites};
      H5::DSetCreatPropList properties;
      properties.setChunk(2, chunk);
      properties.setFillTime(H5D_FILL_TIME_NEVER);
      H5::DataSet set = file.createDataSet("probability", H5::PredType::NATIVE_DOUBLE,
                                           H5::DataSpace(2, dims, most), properties);
      // Row by row, as a run writes them.
      for (hsize_t r = 0; r < rows; ++r) {
        const hsize_t size[2] = {r + 1, sites};
        set.extend(size);
        H5::DataSpace part = set.getSpace();
        const hsize_t at[2] = {r, 0};
        const hsize_t one[2] = {1, sites};
        part.selectHyperslab(H5S_SELECT_SET, one, at);
        set.write(row.data(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, one), part);
      }
    }
    const double writeMs = MsSince(start);
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::DSetAccPropList uncached;
    uncached.setChunkCache(0, 0, 1.0);
    const H5::DataSet set = file.openDataSet("probability", uncached);
    std::vector<double> times;
    for (hsize_t i = 0; i < 21; ++i) {
      start = Clock::now();
      ReadRows(set, (rows - 1) * i / 20, 1, sites, row.data());
      times.push_back(MsSince(start));
    }
    std::sort(times.begin(), times.end());
    const hsize_t blockRows =
        std::max<hsize_t>((uint64_t{8} << 20) / (8 * sites) / chunk[0], 1) * chunk[0];
    std::vector<double> block(blockRows * sites);
    start = Clock::now();
    for (hsize_t first = 0; first < rows; first += blockRows) {
      ReadRows(set, first, std::min(blockRows, rows - first), sites, block.data());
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
