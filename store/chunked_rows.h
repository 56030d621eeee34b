#pragma once

#include <cstdint>
#include <memory>
#include <string>

/// A file that holds one dataset of rows of doubles, `sites` wide, stored in
/// chunks of a given shape: what a data file's per-site rows are, without
/// the rest of the file, so that chunk shapes can be weighed against each
/// other (bench/chunk_shape_bench.cpp). Throws DataFileError.
class ChunkedRows {
 public:
  /// A new file at path, its dataset empty, chunks of chunkRows × chunkSites.
  static ChunkedRows Create(const std::string& path, uint64_t sites, uint64_t chunkRows,
                            uint64_t chunkSites);
  /// The file at path as Create left it, read without the chunk cache, as
  /// the replay reads a data file's rows.
  static ChunkedRows Open(const std::string& path);

  ChunkedRows(ChunkedRows&&) noexcept;
  ChunkedRows& operator=(ChunkedRows&&) noexcept;
  ~ChunkedRows();

  /// Adds one row of `sites` values at the end, as a run writes its rows.
  void Append(const double* row);
  /// Rows first … first + count − 1 into `into` (count × sites values).
  void Read(uint64_t first, uint64_t count, double* into) const;
  uint64_t Rows() const;

 private:
  struct Handle;
  explicit ChunkedRows(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};
