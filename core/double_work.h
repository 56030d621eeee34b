#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/cache_line_allocator.h"

/// The double path's state and work arrays, one column per quantity with
/// the sites in order, so that consecutive sites fill a vector register.
///
/// Site n sits at position `lead` + n of its column. Every column is
/// zero at site -1, from site N to the end of the last whole block of
/// BlockSites sites, and at the site after that: ghost sites whose values
/// the end sites read as their missing neighbours, so that the ends need no
/// code of their own, and padding that every step leaves at zero.
///
/// A ring long enough for the single pass (`ringPass`) keeps halos instead:
/// the block before site 0 and the sites from N to `haloEnd` hold copies of
/// the sites across the seam, made before each step. The pass steps them
/// as sites of a longer free chain; their values go wrong one site further
/// in at each stage, from the zero ghosts beyond them, which four stages
/// never carry to the chain's own sites.
struct DoubleWorkRecord {
  /// Sites a step works on together: the widest vector, and the number of
  /// partial sums of the norm, whatever the width of the code that runs.
  static constexpr int32_t BlockSites = 8;
  static constexpr int32_t ColumnLead = 8;
  /// A ring's halo: a whole block before site 0, and at least one site a
  /// stage after site N-1.
  static constexpr int32_t LeftHalo = BlockSites;
  static constexpr int32_t RightHalo = 4;
  /// Rings from this many sites on take the single pass. Below, the columns
  /// stay in the first-level cache between stages and sweeping each stage
  /// over the chain costs less than the halos.
  static constexpr int32_t RingPassSites = 256;

  // Three sets of Re b, Im b, u, V: the current state and two for the
  // stages, the second of which receives the new state.
  static constexpr int32_t SetColumns = 4;
  static constexpr int32_t Sets = 3;
  static constexpr int32_t SumColumn = Sets * SetColumns;  // 4 columns: k1 + 2 k2 + 2 k3 so far
  static constexpr int32_t EtaIIColumn = SumColumn + SetColumns;
  static constexpr int32_t TiltColumn = EtaIIColumn + 1;
  /// The current velocities as they were before the second-order bath's
  /// opening half step changed them, for taking back a step that failed.
  static constexpr int32_t VelocityBeforeColumn = TiltColumn + 1;
  static constexpr int32_t Columns = VelocityBeforeColumn + 1;

  int32_t sites = 0;        // N
  int32_t paddedSites = 0;  // N rounded up to whole blocks
  int32_t stride = 0;       // doubles from one column to the next
  int32_t currentSet = 0;   // the set that holds the current state
  int32_t lead = ColumnLead;
  bool ringPass = false;
  int32_t haloEnd = 0;  // a ring's right halo ends before this site
  /// All bits set in the lanes of the last block that are sites, clear in
  /// its padding.
  std::array<uint64_t, BlockSites> lastBlockLanes{};
  /// All bits set for the chain's own sites, from the left halo's first
  /// site to haloEnd: what a ring's norm adds.
  std::vector<uint64_t> ownSites;
  /// The columns, from a 64-byte boundary: a copy of the record has them at
  /// the same offsets as the record it was copied from.
  std::vector<double, CacheLineAllocator<double>> storage;

  /// Sizes the columns for N sites, every value zero, with room for the
  /// halos if `ring` has the single pass (from `passSites` sites on).
  void Allocate(int32_t N, bool ring = false, int32_t passSites = RingPassSites);
  bool Allocated() const { return !storage.empty(); }

  /// Site 0 of the column; 64-byte aligned.
  double* Column(int32_t column);
  const double* Column(int32_t column) const;
  int32_t SetAfter(int32_t set, int32_t steps) const { return (set + steps) % Sets; }
};
