/*
 * Opens a data file once and keeps it open for the reader's life, with its probability dataset
 * and, where present, its displacement dataset. The file is reached through a RegularFile handle,
 * and its layout is checked before either dataset is opened. Each Row call selects a one-row
 * hyperslab of each kept dataset and reads it into a single vector, probabilities first. HDF5
 * exceptions and DataFileErrors, whether from opening or from reading, are rethrown as
 * DataFileError prefixed with the path.
 */
#include "store/site_row_reader.h"

#include <H5Cpp.h>

#include <optional>

#include "store/data_columns.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"

// Members are initialised in declaration order, and each one uses an earlier one. The HDF5 file
// opens through regular's handle, the layout check needs the file's id and regular's size, and the
// datasets open only once the layout has passed. Reordering these fields breaks that chain.
struct SiteRowReader::Opened {
  RegularFile regular;
  H5::H5File file;
  DataFileLayout layout;
  H5::DataSet probability;
  std::optional<H5::DataSet> displacement;

  explicit Opened(const std::string& path)
      : regular(path),
        file(regular.SameFile(), H5F_ACC_RDONLY),
        layout(CheckDataFileLayout(file.getId(), regular.Size())),
        probability(file.openDataSet(ProbabilityColumn, UncachedChunks())) {
    // The displacement column is optional. Without it, Row returns N values instead of 2N.
    if (file.nameExists(DisplacementColumn)) {
      displacement = file.openDataSet(DisplacementColumn, UncachedChunks());
    }
  }
};

namespace {

// Selects the 1 by sites slab at (row, 0) of the file's space and reads it into a memory space of
// the same shape, so exactly `sites` doubles land at into. CheckFinite gets row * sites as the
// position of the first value: row 3 of 100 sites is reported from 300.
void ReadRow(const H5::DataSet& set, const char* name, hsize_t row, hsize_t sites, double* into) {
  H5::DataSpace part = set.getSpace();
  const hsize_t start[2] = {row, 0};
  const hsize_t count[2] = {1, sites};
  part.selectHyperslab(H5S_SELECT_SET, count, start);
  const H5::DataSpace memory(2, count);
  set.read(into, H5::PredType::NATIVE_DOUBLE, memory, part);
  CheckFinite(name, into, sites, row * sites);
}

}  // namespace

SiteRowReader::SiteRowReader(const std::string& path) : path_(path) {
  // Stops HDF5 printing its own error stack; the failure reaches the caller only as the
  // DataFileError thrown below.
  H5::Exception::dontPrint();
  try {
    opened_ = std::make_unique<Opened>(path);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path + ": " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw DataFileError("cannot read " + path + ": " + error.what());
  }
}

SiteRowReader::~SiteRowReader() = default;

uint64_t SiteRowReader::Rows() const { return opened_->layout.rows; }

int32_t SiteRowReader::Sites() const { return opened_->layout.N; }

bool SiteRowReader::KeepsDisplacements() const { return opened_->displacement.has_value(); }

std::vector<double> SiteRowReader::Row(uint64_t row) const {
  // Rows is the count taken when the file was opened, so a row past it is refused before any
  // hyperslab is formed.
  if (row >= Rows()) {
    throw DataFileError("cannot read " + path_ + ": it has no row " + std::to_string(row) +
                        ", only " + std::to_string(Rows()));
  }
  const hsize_t sites = static_cast<hsize_t>(Sites());
  // With N = 100 and displacements, the vector holds 200 values, and the displacements start at
  // offset 100.
  std::vector<double> values(sites * (KeepsDisplacements() ? 2 : 1));
  try {
    ReadRow(opened_->probability, ProbabilityColumn, row, sites, values.data());
    if (opened_->displacement) {
      ReadRow(*opened_->displacement, DisplacementColumn, row, sites, values.data() + sites);
    }
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path_ + ": " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw DataFileError("cannot read " + path_ + ": " + error.what());
  }
  return values;
}
