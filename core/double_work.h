#pragma once

#include <array>
#include <cstdint>
#include <vector>

/// The double path's state and work arrays, one column per quantity with
/// the sites in order, so that consecutive sites fill a vector register.
///
/// Site n sits at position ColumnLead + n of its column. Every column is
/// zero at site -1, from site N to the end of the last whole block of
/// BlockSites sites, and at the site after that: ghost sites whose values
/// the end sites read as their missing neighbours, so that the ends need no
/// code of their own, and padding that every step leaves at zero.
struct DoubleWorkRecord {
  /// Sites a step works on together: the widest vector, and the number of
  /// partial sums of the norm, whatever the width of the code that runs.
  static constexpr int32_t BlockSites = 8;
  static constexpr int32_t ColumnLead = 8;

  // Three sets of Re b, Im b, u, V: the current state and two for the
  // stages, the second of which receives the new state.
  static constexpr int32_t SetColumns = 4;
  static constexpr int32_t Sets = 3;
  static constexpr int32_t SumColumn = Sets * SetColumns;  // 4 columns: k1 + 2 k2 + 2 k3 so far
  static constexpr int32_t EtaIIColumn = SumColumn + SetColumns;
  static constexpr int32_t TiltColumn = EtaIIColumn + 1;
  static constexpr int32_t Columns = TiltColumn + 1;

  int32_t sites = 0;        // N
  int32_t paddedSites = 0;  // N rounded up to whole blocks
  int32_t stride = 0;       // doubles from one column to the next
  int32_t currentSet = 0;   // the set that holds the current state
  /// All bits set in the lanes of the last block that are sites, clear in
  /// its padding.
  std::array<uint64_t, BlockSites> lastBlockLanes{};
  std::vector<double> storage;  // the columns, and room to align them to 64 bytes

  /// Sizes the columns for N sites, every value zero.
  void Allocate(int32_t N);
  bool Allocated() const { return !storage.empty(); }

  /// Site 0 of the column; 64-byte aligned.
  double* Column(int32_t column);
  const double* Column(int32_t column) const;
  int32_t SetAfter(int32_t set, int32_t steps) const { return (set + steps) % Sets; }
};
