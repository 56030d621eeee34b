/*
 * Reads the files that chainsim runs write, so that the tests can check them. A records CSV
 * becomes a RecordsTable of header names and numeric rows, and Column then picks one field from
 * every row. A state file of hex bit patterns becomes doubles. ReadDataColumn and the attribute
 * readers open an HDF5 file read-only for each call. ReadableRows uses the HDF5 C API instead,
 * with file locking turned off and error printing held back, to count the rows a reader could take
 * while a run may still be writing.
 */
#include "tests/cli_data/data_reading.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <optional>
#include <sstream>

#include "tests/support/process.h"

// Finds the first header entry equal to name and gathers that entry's index from every row, in row
// order.
std::vector<double> RecordsTable::Column(const std::string& name) const {
  std::vector<double> values;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    // at() throws std::out_of_range for a row that has fewer fields than the header.
    for (const std::vector<double>& row : rows) values.push_back(row.at(i));
    return values;
  }
  // An unknown name records a non-fatal failure and yields an empty vector, so the caller's later
  // size checks fail as well.
  ADD_FAILURE() << "no column " << name;
  return values;
}

// The first line is split at commas into names. Each later line is parsed number by number with
// strtod, so "0.5,1e-3,2" gives {0.5, 0.001, 2}.
RecordsTable ReadRecordsTable(const std::string& path) {
  RecordsTable table;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  for (std::string name; std::getline(header, name, ',');) table.names.push_back(name);
  while (std::getline(in, line)) {
    std::vector<double> row;
    const char* text = line.c_str();
    for (;;) {
      char* end = nullptr;
      row.push_back(std::strtod(text, &end));
      // Parsing stops at the first character after a number that is not a comma, so anything after
      // the last number is dropped.
      if (*end != ',') break;
      text = end + 1;
    }
    // A row whose field count differs from the header is still kept, but the test fails and the
    // message shows the line.
    EXPECT_EQ(row.size(), table.names.size()) << line;
    table.rows.push_back(row);
  }
  return table;
}

// Each entry is an index followed by the 64 bits of a double in hex, so "0 3ff0000000000000" gives
// 1.0 at index 0.
std::vector<double> ReadStateFile(const std::string& path) {
  std::vector<double> state;
  std::istringstream in(ReadFile(path));
  int index = 0;
  std::string bits;
  while (in >> index >> bits) {
    // Indices must run 0, 1, 2 and so on without gaps, because each value is appended rather than
    // placed by its index.
    EXPECT_EQ(index, static_cast<int>(state.size()));
    const uint64_t pattern = std::stoull(bits, nullptr, 16);
    double value;
    // memcpy copies the bits as they are, rather than converting the integer's value.
    std::memcpy(&value, &pattern, sizeof value);
    state.push_back(value);
  }
  return state;
}

DatasetValues ReadDataColumn(const std::string& path, const std::string& name) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  H5::DataSet set = file.openDataSet(name);
  H5::DataSpace space = set.getSpace();
  DatasetValues column;
  // The element count is the product of the extents. For a 3 x 4 dataset it is 12, and for a
  // scalar (rank 0) the product stays 1.
  column.shape.resize(space.getSimpleExtentNdims());
  std::vector<hsize_t> dims(column.shape.size());
  space.getSimpleExtentDims(dims.data());
  size_t count = 1;
  for (size_t i = 0; i < dims.size(); ++i) {
    column.shape[i] = dims[i];
    count *= dims[i];
  }
  column.values.resize(count);
  // A dataset with a zero extent is left empty and is not read.
  if (count > 0) set.read(column.values.data(), H5::PredType::NATIVE_DOUBLE);
  return column;
}

// The first extent of every row dataset must match the previous one, and each must read in full.
// For t of 100 and P of 100 x 20 the result is 100. If t has 101 the result is 0, and a file with
// no row datasets also gives 0.
uint64_t ReadableRows(const std::string& path) {
  std::optional<uint64_t> rows;
  bool readable = true;
  H5E_BEGIN_TRY {
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_file_locking(access, false, true);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, access);
    H5G_info_t root{};
    readable = file >= 0 && H5Gget_info(file, &root) >= 0;
    for (hsize_t i = 0; readable && i < root.nlinks; ++i) {
      char name[64] = "";
      H5Lget_name_by_idx(file, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
      // No row datasets.
      if (std::strcmp(name, "final_state") == 0 || std::strcmp(name, "checkpoint") == 0 ||
          std::strcmp(name, "checkpoint_spare") == 0 || std::strcmp(name, "initial_state") == 0 ||
          std::strcmp(name, "site_energies") == 0) {
        continue;
      }
      const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
      // A failed open gives -1, and that -1 carries through to the rank, which makes readable
      // false.
      const hid_t space = set >= 0 ? H5Dget_space(set) : -1;
      hsize_t dims[2] = {0, 1};
      const int rank = space >= 0 ? H5Sget_simple_extent_dims(space, dims, nullptr) : -1;
      std::vector<double> values(rank >= 1 && rank <= 2 ? dims[0] * dims[rank - 1] : 0);
      readable = rank >= 1 && rank <= 2 && (!rows || *rows == dims[0]) &&
                 (values.empty() || H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                            values.data()) >= 0);
      // Kept so that the next dataset's first extent is compared against this one.
      rows = dims[0];
      if (space >= 0) H5Sclose(space);
      if (set >= 0) H5Dclose(set);
    }
    if (file >= 0) H5Fclose(file);
    H5Pclose(access);
  }
  // The error stack's printing comes back on once this point is passed. The result is 0 when any
  // step failed.
  H5E_END_TRY;
  return readable && rows ? *rows : 0;
}

bool HasDataset(const std::string& path, const std::string& name) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  return file.nameExists(name);
}

double ReadRealAttribute(const std::string& path, const std::string& name) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  double value = 0;
  file.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

int32_t ReadIntAttribute(const std::string& path, const std::string& name) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  H5::Attribute attribute = file.openAttribute(name);
  // Fails the test if a floating-point attribute would otherwise be converted to int32 without
  // notice.
  EXPECT_EQ(attribute.getDataType().getClass(), H5T_INTEGER) << name;
  int32_t value = 0;
  attribute.read(H5::PredType::NATIVE_INT32, &value);
  return value;
}

std::string ReadTextAttribute(const std::string& path, const std::string& name) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  H5::Attribute attribute = file.openAttribute(name);
  std::string value;
  // Reads with the attribute's own string type, so both fixed-length and variable-length strings
  // come back as std::string.
  attribute.read(attribute.getStrType(), value);
  return value;
}
