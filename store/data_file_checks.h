#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/data_file_reader.h"

/// The checks a data file passes before the pictures use it. A data file may
/// come from anywhere: every attribute and dataset the pictures read is held
/// to what the batch runner writes before a value of it is read, and the
/// sizes it claims are held to what the file can hold, so that a size that
/// is a lie is refused before anything is allocated for it. An honest file
/// is never refused for its size: a reader that holds values whole counts
/// them against ReadBudgetBytes itself. Each check throws DataFileError
/// naming the attribute or dataset.

/// The memory the values a reader holds whole may take together (the
/// pictures hold the columns of one value a row and the states, and read
/// the per-site rows a block at a time).
inline constexpr uint64_t ReadBudgetBytes = uint64_t{256} << 20;

/// The most bytes of values a file of fileSize bytes can hold: as they
/// are, or deflated (`filtered`), which packs at most 1032 bytes into one.
uint64_t StoredCapacity(uint64_t fileSize, bool filtered);

/// What the checks found the file to hold.
struct DataFileLayout {
  int32_t N = 0;
  uint64_t rows = 0;
  bool finalState = false;
  bool initialState = false;
  /// The model parameters' values in the order of ModelParameters(); none
  /// for one that may be absent and is.
  std::vector<std::optional<double>> parameters;
  /// The time of the final state, where there is one.
  double finalTime = 0;
};

/// Checks the root's attributes (type class, a single value, range) and the
/// datasets' type class, rank and extents against N and the rows of t, and
/// their sizes against fileSize.
DataFileLayout CheckDataFileLayout(const H5::H5File& file, uint64_t fileSize);

/// Checks a dataset against its entry of the layout (DataFileLayoutTable)
/// before a value of it is read: its class, its rank, its extents against
/// N and rows (rows 0: any number of rows), and that every value it claims
/// fits in the file of fileSize bytes. Returns its extents.
std::vector<uint64_t> CheckLayoutDataset(const H5::H5File& file, const char* name, uint64_t N,
                                         uint64_t rows, uint64_t fileSize);

/// The same checks for a dataset already open, so that a reader that
/// checks a dataset and then reads it opens it once.
std::vector<uint64_t> CheckOpenLayoutDataset(const H5::DataSet& set, const char* name, uint64_t N,
                                             uint64_t rows, uint64_t fileSize);

/// Checks that the `count` values read of dataset `name`, from its value
/// `firstIndex` on, are finite; the message names the first that is not.
void CheckFinite(const char* name, const double* values, size_t count, uint64_t firstIndex);

/// Checks that a row dataset can take more rows: chunked, its rows unlimited.
void CheckGrowable(const H5::H5File& file, const char* name);

/// Checks that the object's attribute holds a single integer, or a single
/// text, as the layout stores it.
void CheckIntegerAttribute(const H5::H5Object& object, const char* name);
void CheckTextAttribute(const H5::H5Object& object, const char* name);

/// Checks the values once read: times finite and increasing, probabilities
/// and the final state finite, the initial scheme one the runner knows.
void CheckRunValues(const RunRecord& run);
