/*
 * Keeps a table of doubles in one chunked HDF5 dataset, its width fixed at creation and its row
 * count unlimited, so rows can be appended one at a time. Create or Open builds the Handle that
 * owns the file, the dataset and the counts of rows and sites. Append and Read each select a block
 * of whole rows as a hyperslab and write or read it. The Handle's row count is what Read checks
 * ranges against.
 */
#include "store/chunked_rows.h"

#include <H5Cpp.h>

#include "store/data_file_reader.h"
#include "store/hdf5_support.h"

namespace {

constexpr const char* RowsDataset = "probability";

}  // namespace

struct ChunkedRows::Handle {
  H5::H5File file;
  H5::DataSet set;
  uint64_t sites = 0;
  uint64_t rows = 0;
};

ChunkedRows::ChunkedRows(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ChunkedRows::ChunkedRows(ChunkedRows&&) noexcept = default;
ChunkedRows& ChunkedRows::operator=(ChunkedRows&&) noexcept = default;
ChunkedRows::~ChunkedRows() = default;

ChunkedRows ChunkedRows::Create(const std::string& path, uint64_t sites, uint64_t chunkRows,
                                uint64_t chunkSites) {
  auto handle = std::make_unique<Handle>();
  try {
    handle->file = H5::H5File(path, H5F_ACC_TRUNC);
    const hsize_t dims[2] = {0, sites};
    const hsize_t most[2] = {H5S_UNLIMITED, sites};
    const hsize_t chunk[2] = {chunkRows, chunkSites};
    H5::DSetCreatPropList properties;
    properties.setChunk(2, chunk);
    // No fill values are written, so extending by a row does not write the row before Append fills
    // it.
    properties.setFillTime(H5D_FILL_TIME_NEVER);
    handle->set = handle->file.createDataSet(RowsDataset, H5::PredType::NATIVE_DOUBLE,
                                             H5::DataSpace(2, dims, most), properties);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot create " + path + ": " + Hdf5Reason(error));
  }
  handle->sites = sites;
  return ChunkedRows(std::move(handle));
}

ChunkedRows ChunkedRows::Open(const std::string& path) {
  auto handle = std::make_unique<Handle>();
  try {
    handle->file = H5::H5File(path, H5F_ACC_RDONLY);
    H5::DSetAccPropList uncached;
    // A cache of zero bytes and zero slots keeps no chunk between reads, so each Read goes to the
    // file.
    uncached.setChunkCache(0, 0, 1.0);
    handle->set = handle->file.openDataSet(RowsDataset, uncached);
    hsize_t dims[2] = {0, 0};
    // The rank is checked before the extents are read into the two-element array.
    if (handle->set.getSpace().getSimpleExtentNdims() != 2) {
      throw DataFileError("cannot read " + path + ": its rows are not a table");
    }
    handle->set.getSpace().getSimpleExtentDims(dims);
    handle->rows = dims[0];
    handle->sites = dims[1];
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path + ": " + Hdf5Reason(error));
  }
  return ChunkedRows(std::move(handle));
}

void ChunkedRows::Append(const double* row) {
  Handle& h = *handle_;
  try {
    // The extent grows before the row is selected: with 5 rows it becomes 6 × sites, and row index
    // 5 is written.
    const hsize_t size[2] = {h.rows + 1, h.sites};
    h.set.extend(size);
    H5::DataSpace part = h.set.getSpace();
    const hsize_t at[2] = {h.rows, 0};
    const hsize_t one[2] = {1, h.sites};
    part.selectHyperslab(H5S_SELECT_SET, one, at);
    h.set.write(row, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, one), part);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot write a row: " + Hdf5Reason(error));
  }
  // Counted only after the write returned, so a failed write adds no row to Rows().
  ++h.rows;
}

void ChunkedRows::Read(uint64_t first, uint64_t count, double* into) const {
  const Handle& h = *handle_;
  // Written as a subtraction so that first + count cannot wrap: first = 3, count = 5 on 6 rows
  // fails since 5 > 3.
  if (first > h.rows || count > h.rows - first) {
    throw DataFileError("rows " + std::to_string(first) + " to " + std::to_string(first + count) +
                        " are beyond the " + std::to_string(h.rows) + " rows");
  }
  try {
    H5::DataSpace part = h.set.getSpace();
    const hsize_t start[2] = {first, 0};
    const hsize_t extent[2] = {count, h.sites};
    part.selectHyperslab(H5S_SELECT_SET, extent, start);
    h.set.read(into, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, extent), part);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read rows: " + Hdf5Reason(error));
  }
}

uint64_t ChunkedRows::Rows() const { return handle_->rows; }
