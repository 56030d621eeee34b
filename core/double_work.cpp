#include "core/double_work.h"

#include <cstddef>

namespace {

/// Doubles to skip from the start of the storage to a 64-byte boundary.
size_t AlignmentSkip(const double* storage) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(storage);
  return ((64 - address % 64) % 64) / sizeof(double);
}

}  // namespace

void DoubleWorkRecord::Allocate(int32_t N) {
  sites = N;
  paddedSites = (N + BlockSites - 1) / BlockSites * BlockSites;
  // The lead holds the ghost before site 0; after the padding, the ghost
  // after it and the rest of a block, which keeps every column aligned.
  stride = ColumnLead + paddedSites + BlockSites;
  // An odd number of cache lines from one column to the next: columns a
  // power of two apart would all fall into the same few sets of the cache
  // (at N = 1001, 8 KiB apart, a step took twice as long a site).
  if (stride / BlockSites % 2 == 0) stride += BlockSites;
  currentSet = 0;
  const int32_t lastBlock = paddedSites - BlockSites;
  for (int32_t lane = 0; lane < BlockSites; ++lane) {
    lastBlockLanes[lane] = lastBlock + lane < N ? ~uint64_t{0} : 0;
  }
  storage.assign(static_cast<size_t>(Columns) * stride + 64 / sizeof(double) - 1, 0.0);
}

double* DoubleWorkRecord::Column(int32_t column) {
  return storage.data() + AlignmentSkip(storage.data()) + static_cast<size_t>(column) * stride +
         ColumnLead;
}

const double* DoubleWorkRecord::Column(int32_t column) const {
  return storage.data() + AlignmentSkip(storage.data()) + static_cast<size_t>(column) * stride +
         ColumnLead;
}
