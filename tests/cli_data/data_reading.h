#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A records file of the batch runner: its header names and its rows.
struct RecordsTable {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;

  /// The column of this name; fails the test if there is none.
  std::vector<double> Column(const std::string& name) const;
};

RecordsTable ReadRecordsTable(const std::string& path);

/// The doubles of a --state-out file, in equation order.
std::vector<double> ReadStateFile(const std::string& path);

/// One dataset of a data file, read with the HDF5 C++ API: its shape and its
/// values as doubles (integer datasets converted).
struct DatasetValues {
  std::vector<uint64_t> shape;
  std::vector<double> values;
};

DatasetValues ReadDataColumn(const std::string& path, const std::string& name);
/// The rows of a data file that a reader can take while its run still
/// writes it: every row dataset read in full, without HDF5's file lock (which
/// the writer holds), all of them as long. 0 while the file cannot be read
/// or its datasets disagree, as in the middle of a flush.
uint64_t ReadableRows(const std::string& path);

bool HasDataset(const std::string& path, const std::string& name);
double ReadRealAttribute(const std::string& path, const std::string& name);
int32_t ReadIntAttribute(const std::string& path, const std::string& name);
std::string ReadTextAttribute(const std::string& path, const std::string& name);
