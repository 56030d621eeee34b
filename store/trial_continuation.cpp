#include "store/trial_continuation.h"

#include <H5Cpp.h>

#include <vector>

#include "store/checkpoint.h"
#include "store/data_columns.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"

namespace {

/// Writes the last row over itself, as a continuation rewrites the rows
/// after its checkpoint, then a chunk's worth of rows and one more after
/// it, so that the dataset takes a new chunk as the continuation's rows
/// will: with the continuation's own writes of rows, in the type the writer
/// hands HDF5.
void RewriteAndAppendRows(H5::DataSet& set, const H5::PredType& type) {
  const H5::DataSpace space = set.getSpace();
  const int rank = space.getSimpleExtentNdims();
  hsize_t extents[2] = {0, 1};
  space.getSimpleExtentDims(extents);
  const hsize_t width = rank == 2 ? extents[1] : 1;
  if (extents[0] > 0) {
    H5::DataSpace last = space;
    const hsize_t one[2] = {1, width};
    const hsize_t start[2] = {extents[0] - 1, 0};
    std::vector<double> row(width);  // wide enough for a 64-bit integer too
    last.selectHyperslab(H5S_SELECT_SET, one, start);
    set.read(row.data(), type, H5::DataSpace(rank, one), last);
    AppendRows(set, type, extents[0] - 1, 1, width, row.data());
  }
  const hsize_t added = RowsPerChunk(width) + 1;
  const std::vector<double> zeros(added * width, 0.0);
  AppendRows(set, type, extents[0], added, width, zeros.data());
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
      Checkpoint blank;
      blank.where.state.assign(checkpoint.getSpace().getSimpleExtentNpoints(), 0.0);
      CreateStateDataset(file, FinalStateDataset, blank.where.state, 0.0);
      column = CheckpointDataset;
      WriteCheckpoint(checkpoint, blank);
      if (file.nameExists(CheckpointSpareDataset)) {
        column = CheckpointSpareDataset;
        H5::DataSet spare = file.openDataSet(CheckpointSpareDataset);
        WriteCheckpoint(spare, blank);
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
