#include "store/trial_continuation.h"

#include <H5Cpp.h>

#include <vector>

#include "store/data_columns.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/regular_file.h"

namespace {

/// Writes the last row over itself, as a continuation rewrites the rows
/// after its checkpoint, then a chunk's worth of rows and one more after
/// it, so that the dataset takes a new chunk as the continuation's rows
/// will; in the type the writer hands HDF5.
void RewriteAndAppendRows(H5::DataSet& set, const H5::PredType& type) {
  H5::DataSpace space = set.getSpace();
  const int rank = space.getSimpleExtentNdims();
  hsize_t extents[2] = {0, 1};
  space.getSimpleExtentDims(extents);
  const hsize_t width = rank == 2 ? extents[1] : 1;
  if (extents[0] > 0) {
    const hsize_t one[2] = {1, width};
    const hsize_t last[2] = {extents[0] - 1, 0};
    std::vector<double> row(width);  // wide enough for a 64-bit integer too
    space.selectHyperslab(H5S_SELECT_SET, one, last);
    set.read(row.data(), type, H5::DataSpace(rank, one), space);
    set.write(row.data(), type, H5::DataSpace(rank, one), space);
  }
  const hsize_t added[2] = {RowsPerChunk(width) + 1, width};
  const hsize_t grown[2] = {extents[0] + added[0], extents[1]};
  set.extend(grown);
  space = set.getSpace();
  const hsize_t next[2] = {extents[0], 0};
  space.selectHyperslab(H5S_SELECT_SET, added, next);
  const std::vector<double> zeros(added[0] * width, 0.0);
  set.write(zeros.data(), type, H5::DataSpace(rank, added), space);
}

}  // namespace

void TryContinuingInMemory(const std::string& path) {
  const RegularFile opened(path);
  H5::FileAccPropList inMemory;
  // Read whole into memory; what is written there is dropped at the close.
  inMemory.setCore(1 << 20, false);
  std::string column;
  try {
    H5::H5File file(opened.SameFile(), H5F_ACC_RDWR, H5::FileCreatPropList::DEFAULT, inMemory);
    // The continuation drops the final state at once; at its end it writes
    // the checkpoint and a new final state before its last rows. New values
    // in both: a state at a damaged address overwrites what lies there.
    column = FinalStateDataset;
    if (file.nameExists(FinalStateDataset)) file.unlink(FinalStateDataset);
    if (file.nameExists(CheckpointDataset)) {
      H5::DataSet checkpoint = file.openDataSet(CheckpointDataset);
      const H5::DataSpace states = checkpoint.getSpace();
      const std::vector<double> state(states.getSimpleExtentNpoints(), 0.0);
      file.createDataSet(FinalStateDataset, H5::PredType::NATIVE_DOUBLE, states)
          .write(state.data(), H5::PredType::NATIVE_DOUBLE);
      column = CheckpointDataset;
      checkpoint.write(state.data(), H5::PredType::NATIVE_DOUBLE);
      if (file.nameExists(CheckpointSpareDataset)) {
        column = CheckpointSpareDataset;
        file.openDataSet(CheckpointSpareDataset).write(state.data(), H5::PredType::NATIVE_DOUBLE);
      }
    }
    for (const DataColumn& each : DataColumns()) {
      column = each.name;
      if (!file.nameExists(each.name)) continue;
      H5::DataSet set = file.openDataSet(each.name);
      RewriteAndAppendRows(set, each.source == ColumnSource::Step ? H5::PredType::NATIVE_INT64
                                                                  : H5::PredType::NATIVE_DOUBLE);
    }
    column.clear();
    file.flush(H5F_SCOPE_GLOBAL);
  } catch (const H5::Exception& error) {
    throw DataFileError("the file is damaged: its run cannot go on writing it (" +
                        (column.empty() ? std::string() : "dataset " + column + ": ") +
                        error.getDetailMsg() + ")");
  }
}
