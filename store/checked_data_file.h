#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/chain.h"
#include "store/data_file_checks.h"

/// A data file of the batch runner opened for reading and held to the
/// layout (CheckDataFileLayout) at its opening, for a reader that takes a
/// few of its values rather than a whole RunRecord: a sweep checking a
/// point's file against its plan, collect summarising it. A file small
/// enough is read whole into memory at the opening: one read of the file
/// rather than one for each of its many small objects. Every failure,
/// HDF5's included, throws DataFileError naming what is wrong.
class CheckedDataFile {
 public:
  explicit CheckedDataFile(const std::string& path);
  ~CheckedDataFile();
  CheckedDataFile(const CheckedDataFile&) = delete;
  CheckedDataFile& operator=(const CheckedDataFile&) = delete;

  uint64_t Size() const;
  const DataFileLayout& Layout() const { return layout_; }

  /// A root attribute of text; empty if the file lacks it.
  std::string Text(const char* attribute) const;
  /// A root attribute held to be a single integer first.
  int64_t Integer(const char* attribute) const;

  /// The final state, 4N values; the file must have one (Layout().finalState).
  std::vector<double> FinalState() const;
  bool HasDataset(const char* name) const;
  /// A dataset of one value a row, held to the layout.
  std::vector<double> RowColumn(const char* name) const;

  /// The chain of the run's parameters in its state at the start, for the
  /// diagnostics of its states: with the on-site energies the file keeps,
  /// the start site of a site:K start, and the spreading measured from
  /// where the rows measured it (ReadSpreadOrigin at the last row).
  Chain ChainOfRun() const;

 private:
  struct Open;
  std::unique_ptr<Open> open_;
  DataFileLayout layout_;
};
