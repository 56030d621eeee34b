#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// A data file's per-site rows, read one row at a time, each by a hyperslab
/// of that row alone: what is held is one row however large the file, and
/// the file stays open from one row to the next. A row of the file's chunk
/// shape (store/data_layout.h) is read from one chunk or from a few.
class SiteRowReader {
 public:
  /// Opens the file and checks its layout as ReadRunRecord does; throws
  /// DataFileError naming the file and what is wrong.
  explicit SiteRowReader(const std::string& path);
  ~SiteRowReader();
  SiteRowReader(const SiteRowReader&) = delete;
  SiteRowReader& operator=(const SiteRowReader&) = delete;

  /// The rows the file had when it was opened.
  uint64_t Rows() const;
  int32_t Sites() const;
  /// Whether the file keeps the displacements.
  bool KeepsDisplacements() const;

  /// Row `row`'s N probabilities, then its N displacements where the file
  /// keeps them. Throws DataFileError for a row the file had not and for a
  /// value that is not finite.
  std::vector<double> Row(uint64_t row) const;

 private:
  struct Opened;
  std::string path_;
  std::unique_ptr<Opened> opened_;
};
