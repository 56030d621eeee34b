#include "core/double_work.h"

#include <cstddef>

void DoubleWorkRecord::Allocate(int32_t N, bool ring, int32_t passSites) {
  sites = N;
  paddedSites = (N + BlockSites - 1) / BlockSites * BlockSites;
  ringPass = ring && N >= passSites;
  haloEnd = ringPass ? (N + RightHalo + BlockSites - 1) / BlockSites * BlockSites : paddedSites;
  // The lead holds the ghost before site 0 (and a ring's left halo before
  // it); after the padding, the ghost after it and the rest of a block,
  // which keeps every column aligned.
  lead = ringPass ? ColumnLead + LeftHalo : ColumnLead;
  stride = lead + haloEnd + BlockSites;
  // An odd number of cache lines from one column to the next: columns a
  // power of two apart would all fall into the same few sets of the cache
  // (at N = 1001, 8 KiB apart, a step took twice as long a site).
  if (stride / BlockSites % 2 == 0) stride += BlockSites;
  currentSet = 0;
  const int32_t lastBlock = paddedSites - BlockSites;
  for (int32_t lane = 0; lane < BlockSites; ++lane) {
    lastBlockLanes[lane] = lastBlock + lane < N ? ~uint64_t{0} : 0;
  }
  ownSites.assign(static_cast<size_t>(LeftHalo + haloEnd), 0);
  for (int32_t n = 0; n < N; ++n) ownSites[static_cast<size_t>(LeftHalo + n)] = ~uint64_t{0};
  storage.assign(static_cast<size_t>(Columns) * stride, 0.0);
}

double* DoubleWorkRecord::Column(int32_t column) {
  return storage.data() + static_cast<size_t>(column) * stride + lead;
}

const double* DoubleWorkRecord::Column(int32_t column) const {
  return storage.data() + static_cast<size_t>(column) * stride + lead;
}
