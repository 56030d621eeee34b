#include "store/data_file.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "profiles/parameter_table.h"
#include "run/run_loop.h"
#include "run/run_summary.h"
#include "store/hdf5_support.h"
#include "store/output_file.h"

namespace {

/// The rows a run of these parameters can keep, with a spare or two.
hsize_t KeptRows(const ModelParamsRecord& p, int32_t every) {
  const int64_t steps = std::max<int64_t>(ComputeNt(p.Max_t, p.h) - int64_t{1}, 0);
  return static_cast<hsize_t>((steps / std::max(p.refreshEvery, 1) + 1) / every + 2);
}

/// The memory rows are gathered in before they are written: about 1 MiB,
/// and no more rows than the run can keep (a short run, as the points of a
/// sweep often are, then spends nothing on a buffer it would not fill).
int32_t BufferRows(hsize_t rowValues, hsize_t kept) {
  const hsize_t rows = std::clamp<hsize_t>((1u << 20) / (8 * rowValues), 1, 4096);
  return static_cast<int32_t>(std::min<hsize_t>(rows, kept));
}

/// The rows in each chunk of a dataset as the file made it.
hsize_t ChunkRowsOf(const H5::DataSet& set) {
  hsize_t chunk[2] = {1, 1};
  set.getCreatePlist().getChunk(2, chunk);
  return chunk[0];
}

/// Room a write of attributes or of a dataset's header may take beyond the
/// end of the file besides its data: the parameters take about 9 KiB.
constexpr hsize_t MetadataRoom = 16 * 1024;

/// Room a write of rows may take besides the chunks: object headers.
constexpr hsize_t RowMetadataRoom = 4 * 1024;

/// The size of a node of the index of a dataset's chunks (HDF5's version 1
/// B-tree, with 64 entries of the chunk's size, filter mask and offset in
/// each dimension). A dataset's first chunk brings the root node; later
/// ones bring a node now and then as nodes split.
hsize_t IndexNodeBytes(int rank) { return 24 + 64 * 8 + 65 * (8 + 8 * (rank + 1)); }

/// Room kept free behind every write for the end of the run however it
/// ends: the attributes end, steps, warning and error, and the closing
/// flush. A write that fails for want of space thus still leaves room to
/// mark the file failed.
constexpr hsize_t ClosingRoom = 16 * 1024;

/// The chunks of `rowsPerChunk` rows that hold `rows` rows.
hsize_t ChunksFor(hsize_t rows, hsize_t rowsPerChunk) {
  return (rows + rowsPerChunk - 1) / rowsPerChunk;
}

/// Now, as an ISO 8601 UTC time to the second.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

struct DataFile::File {
  struct Column {
    DataColumn definition;
    hsize_t width;
    hsize_t chunkRows;
    H5::DataSet set;
    std::vector<double> values;  // the rows gathered, width values each
    std::vector<int64_t> steps;  // the same for the step column
  };

  H5::H5File file;
  int descriptor = -1;  // the file's own descriptor, under HDF5
  std::vector<Column> columns;
  H5::DataSet checkpoint;
  H5::DataSet spare;  // the checkpoint's second copy
};

DataFile::DataFile(const std::string& path, const ProgramProfile& profile, DataFields fields,
                   int32_t every, RefreshDiagnostics& diagnostics, const std::string& writeUnder)
    : path_(path), profile_(profile), fields_(fields), every_(every), diagnostics_(diagnostics) {
  H5::Exception::dontPrint();
  // HDF5 names neither of these two cases in words a user would recognise.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw OutputError("cannot create " + path + ": it is a directory");
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    throw OutputError("cannot create " + path + ": no folder " + folder.string());
  }
  try {
    file_ = std::make_unique<File>();
    file_->file = H5::H5File(writeUnder.empty() ? path : writeUnder, H5F_ACC_TRUNC);
    void* handle = nullptr;
    file_->file.getVFDHandle(&handle);
    file_->descriptor = *static_cast<int*>(handle);
  } catch (const H5::Exception& error) {
    throw OutputError("cannot create " + path + ": " + Hdf5Reason(error));
  }
  lastFlush_ = std::chrono::steady_clock::now();
}

DataFile::DataFile(const std::string& path, const ProgramProfile& profile, DataFields fields,
                   int32_t every, const Checkpoint& resumeFrom, RefreshDiagnostics& diagnostics)
    : path_(path), profile_(profile), fields_(fields), every_(every), diagnostics_(diagnostics) {
  H5::Exception::dontPrint();
  try {
    file_ = std::make_unique<File>();
    // HDF5 locks the file: a run writing it or a reader holding it refuses this.
    file_->file = H5::H5File(path, H5F_ACC_RDWR);
    void* handle = nullptr;
    file_->file.getVFDHandle(&handle);
    file_->descriptor = *static_cast<int*>(handle);
  } catch (const H5::Exception& error) {
    throw OutputError("cannot write " + path + ": " + Hdf5Reason(error));
  }
  resumed_ = true;
  checkpoint_ = resumeFrom;
  refreshes_ = resumeFrom.refreshes;
  rowsWritten_ = resumeFrom.rows;
  pendingRowInFile_ = resumeFrom.pendingRow;
  checkpointWhole_ = !resumeFrom.checkpointDamaged;
  spareWhole_ = true;
  lastFlush_ = std::chrono::steady_clock::now();
}

DataFile::~DataFile() = default;

void DataFile::Fail(const H5::Exception& error) const {
  throw OutputError("cannot write " + path_ + ": " + Hdf5Reason(error));
}

void DataFile::Reserve(uint64_t bytes) const {
  // A write that fails half-way (a full disk, a size limit) can leave a
  // superblock that points past the end of the file, and a file nobody can
  // open. So the room behind HDF5's end of file is taken first, and a
  // failure leaves the file as its last flush wrote it.
  haddr_t end = 0;
  int error = H5Fget_eoa(file_->file.getId(), &end) < 0 ? EIO : 0;
  if (error == 0) {
    error = posix_fallocate(file_->descriptor, static_cast<off_t>(end),
                            static_cast<off_t>(bytes + ClosingRoom));
  }
  if (error != 0) throw OutputError("cannot write " + path_ + ": " + std::strerror(error));
}

void DataFile::Close() {
  // Without the room taken beyond it: the file ends where HDF5's data ends.
  // A descriptor of its own reaches the file whatever it is called by then.
  haddr_t end = 0;
  const int descriptor = dup(file_->descriptor);
  try {
    file_->file.flush(H5F_SCOPE_LOCAL);
    if (H5Fget_eoa(file_->file.getId(), &end) < 0) end = 0;
    file_->file.close();
  } catch (const H5::Exception& error) {
    // HDF5 could not write its last data. Destroying its objects now would
    // only print their own failures, and the library would try once more, and
    // crash, when the process ends: they are left as they are, and the
    // process ends without the library's clean-up (see LeftOpen).
    if (descriptor >= 0) close(descriptor);
    static_cast<void>(file_.release());
    leftOpen_ = true;
    Fail(error);
  }
  file_.reset();
  struct stat status = {};
  if (descriptor >= 0 && end > 0 && fstat(descriptor, &status) == 0 &&
      static_cast<haddr_t>(status.st_size) > end) {
    static_cast<void>(ftruncate(descriptor, static_cast<off_t>(end)));
  }
  if (descriptor >= 0) close(descriptor);
}

void DataFile::RunStarts(const Chain& chain) {
  const ModelParamsRecord& p = chain.Params();
  if (resumed_) {
    ReopenRun(p);
    return;
  }
  // The initial state and the checkpoint's two copies.
  Reserve(MetadataRoom + 3 * static_cast<uint64_t>(chain.Equations()) * sizeof(double));
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, ProfileAttribute, profile_.name);
    for (const ParameterSpec& parameter : ModelParameters()) {
      if (parameter.IsInteger()) {
        SetInt(root, parameter.name, p.*parameter.integer);
      } else {
        SetReal(root, parameter.name, p.*parameter.real);
      }
    }
    SetText(root, InitialSchemeParameter, SchemeName(profile_.initialScheme));
    SetText(root, InitialAttribute,
            initial_.empty() ? SchemeName(profile_.initialScheme) : initial_);
    if (!initialSha256_.empty()) SetText(root, InitialShaAttribute, initialSha256_);
    SetText(root, PrecisionAttribute, PrecisionName(chain.Arithmetic()));
    SetText(root, VersionAttribute, CHAINSIM_VERSION);
    SetText(root, FieldsAttribute, FieldsName(fields_));
    SetInt(root, EveryAttribute, every_);
    SetText(root, EndAttribute, "running");
    PrepareColumns(p, true);
    file_->checkpoint = CreateCheckpoint(file_->file, CheckpointDataset, p.N);
    file_->spare = CreateCheckpoint(file_->file, CheckpointSpareDataset, p.N);
    // The state the run starts from, whatever the initial condition: what
    // the pictures draw as the start, and what a continued run keeps.
    CreateStateDataset(file_->file, InitialStateDataset, chain.State(), chain.T());
    const hsize_t sites = static_cast<hsize_t>(chain.Sites());
    H5::DataSet energies = file_->file.createDataSet(
        SiteEnergiesDataset, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &sites));
    energies.write(chain.SiteEnergies().data(), H5::PredType::NATIVE_DOUBLE);
    SetText(energies, DescriptionAttribute, FindDataset(SiteEnergiesDataset)->meaning);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  checkpoint_.settings = CheckpointSettings(profile_.name, PrecisionName(chain.Arithmetic()),
                                            FieldsName(fields_), every_, p);
  MarkCheckpoint(chain, false);
  Flush();
}

void DataFile::PrepareColumns(const ModelParamsRecord& p, bool create) {
  const hsize_t sites = static_cast<hsize_t>(p.N);
  std::vector<DataColumn> columns = ColumnsFor(fields_);
  // A file continued keeps the columns it has: a derived quantity added
  // since it was begun has no values for its rows so far.
  if (!create) {
    std::erase_if(columns, [&](const DataColumn& column) {
      return column.source == ColumnSource::Diagnostic && !file_->file.nameExists(column.name);
    });
  }
  hsize_t rowValues = 0;
  for (const DataColumn& column : columns) rowValues += column.PerSite() ? sites : 1;
  const hsize_t kept = KeptRows(p, every_);
  bufferCapacity_ = BufferRows(rowValues, kept);

  for (const DataColumn& column : columns) {
    const hsize_t width = column.PerSite() ? sites : 1;
    const bool steps = column.source == ColumnSource::Step;
    const H5::PredType& type = steps ? H5::PredType::NATIVE_INT64 : H5::PredType::NATIVE_DOUBLE;
    File::Column& added = file_->columns.emplace_back();
    added.definition = column;
    added.width = width;
    added.set = create
                    ? CreateRowDataset(file_->file, column.name, type, width,
                                       RowsPerChunk(width, kept), column.description, compression_)
                    : file_->file.openDataSet(column.name);
    added.chunkRows = ChunkRowsOf(added.set);
    if (steps) {
      added.steps.resize(bufferCapacity_);
    } else {
      added.values.resize(width * bufferCapacity_);
    }
  }
}

void DataFile::ReopenRun(const ModelParamsRecord& p) {
  // A file written before the checkpoint had a spare gains one.
  Reserve(MetadataRoom + 4 * static_cast<uint64_t>(p.N) * sizeof(double));
  try {
    // Everything is opened before the first change, so that a failure
    // leaves the file as it was.
    PrepareColumns(p, false);
    file_->checkpoint = file_->file.openDataSet(CheckpointDataset);
    file_->spare = file_->file.nameExists(CheckpointSpareDataset)
                       ? file_->file.openDataSet(CheckpointSpareDataset)
                       : CreateCheckpoint(file_->file, CheckpointSpareDataset, p.N);
    const hsize_t rows = static_cast<hsize_t>(rowsWritten_ + (pendingRowInFile_ ? 1 : 0));
    for (File::Column& column : file_->columns) {
      const hsize_t extents[2] = {rows, column.width};
      column.set.extend(extents);
    }
    if (file_->file.nameExists(FinalStateDataset)) file_->file.unlink(FinalStateDataset);
    H5::Group root = file_->file.openGroup("/");
    for (const char* ending : {StepsAttribute, WarningAttribute, ErrorAttribute}) {
      if (root.attrExists(ending)) root.removeAttr(ending);
    }
    SetText(root, EndAttribute, "running");
    int32_t resumptions = 0;
    if (root.attrExists(ResumptionsAttribute)) {
      root.openAttribute(ResumptionsAttribute).read(H5::PredType::NATIVE_INT32, &resumptions);
    }
    SetInt(root, ResumptionsAttribute, resumptions + 1);
    SetText(root, ResumedAtAttribute, UtcNow());
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Flush();
}

void DataFile::Passed(const Chain&, const RefreshView&, int64_t seen) {
  refreshes_ = seen;
  // This refresh comes after the one whose row a continued file held.
  pendingRowInFile_ = false;
}

void DataFile::Kept(const Chain& chain, const RefreshView& view, int64_t seen) {
  refreshes_ = seen;
  pendingRowInFile_ = false;
  AppendRow(view, diagnostics_.At(chain, view));
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= FlushInterval) {
    MarkCheckpoint(chain, false);
    Flush();
    lastFlush_ = now;
  }
}

void DataFile::RunEnds(const Chain& chain, const LoopOutcome& outcome, const RefreshView* last) {
  if (outcome.end == LoopEnd::Failed) {
    Abandon(outcome.error);
    return;
  }
  // The checkpoint of the end: a run stopped can go on from its last state.
  MarkCheckpoint(chain, last != nullptr || pendingRowInFile_);
  if (last != nullptr) AppendRow(*last, ComputeDiagnostics(chain, last->state));
  const hsize_t rows = static_cast<hsize_t>(chain.Equations());
  Reserve(MetadataRoom + rows * sizeof(double));
  try {
    CreateStateDataset(file_->file, FinalStateDataset, chain.State(), chain.T());
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Flush();
  if (const std::string warning = NormWarning(FinalNorm(chain, outcome)); !warning.empty()) {
    AddWarning(warning);
  }
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, EndAttribute, EndName(outcome.end));
    SetInt(root, StepsAttribute, outcome.stepsMade);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Close();
}

void DataFile::AddWarning(const std::string& warning) {
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, WarningAttribute, warning);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
}

void DataFile::Abandon(const std::string& error) {
  if (!file_) return;
  try {
    WriteBufferedRows();
  } catch (...) {
    // Rows that found no room are lost; the room kept behind the last
    // write still takes how the run ended.
    rowsBuffered_ = 0;
  }
  try {
    Reserve(0);
    H5::Group root = file_->file.openGroup("/");
    SetText(root, EndAttribute, "failed");
    SetText(root, ErrorAttribute, error);
  } catch (...) {
    // The file keeps what its last successful flush wrote.
  }
  try {
    Close();
  } catch (...) {
  }
}

void DataFile::MarkCheckpoint(const Chain& chain, bool pendingRow) {
  checkpoint_.where = chain.Save();
  checkpoint_.rows = rowsWritten_ + rowsBuffered_;
  checkpoint_.refreshes = refreshes_;
  checkpoint_.pendingRow = pendingRow;
}

void DataFile::AppendRow(const RefreshView& view, const Diagnostics& diagnostics) {
  const int32_t row = rowsBuffered_;
  for (File::Column& column : file_->columns) {
    double* values = column.values.data() + row * column.width;
    switch (column.definition.source) {
      case ColumnSource::Step:
        column.steps[row] = view.stepIndex;
        break;
      case ColumnSource::Time:
        *values = view.t;
        break;
      case ColumnSource::Norm:
        *values = view.SumBi2;
        break;
      case ColumnSource::Probability:
        std::copy(view.probability.begin(), view.probability.end(), values);
        break;
      case ColumnSource::Component:
        for (hsize_t n = 0; n < column.width; ++n) {
          values[n] = view.state[4 * n + column.definition.index];
        }
        break;
      case ColumnSource::Diagnostic:
        *values = DiagnosticsField(diagnostics, column.definition.index);
        break;
    }
  }
  ++rowsBuffered_;
  if (rowsBuffered_ == bufferCapacity_) WriteBufferedRows();
}

void DataFile::WriteBufferedRows() {
  if (rowsBuffered_ == 0) return;
  const hsize_t first = static_cast<hsize_t>(rowsWritten_);
  const hsize_t rows = static_cast<hsize_t>(rowsBuffered_);
  // HDF5 places new chunks in the file only when it flushes them, so the
  // room for the chunks begun since the last flush is taken together; a row
  // that goes into a chunk already begun takes no new room.
  const auto roomFor = [&](hsize_t chunkRows, hsize_t chunkBytes, int rank) -> hsize_t {
    const hsize_t chunks = ChunksFor(first + rows, chunkRows) - ChunksFor(first, chunkRows);
    if (chunks == 0) return 0;
    return chunks * chunkBytes + (1 + chunks / 4) * IndexNodeBytes(rank);
  };
  for (const File::Column& column : file_->columns) {
    const hsize_t chunkRows = column.chunkRows;
    // A compressed chunk that deflate cannot shrink grows by its frame.
    const hsize_t chunkBytes = chunkRows * column.width * 8;
    unflushedRoom_ +=
        roomFor(chunkRows, chunkBytes + chunkBytes / 512 + 64, column.width == 1 ? 1 : 2);
  }
  Reserve(RowMetadataRoom + unflushedRoom_);
  try {
    for (File::Column& column : file_->columns) {
      if (column.definition.source == ColumnSource::Step) {
        AppendRows(column.set, H5::PredType::NATIVE_INT64, first, rows, 1, column.steps.data());
      } else {
        AppendRows(column.set, H5::PredType::NATIVE_DOUBLE, first, rows, column.width,
                   column.values.data());
      }
    }
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  rowsWritten_ += rowsBuffered_;
  rowsBuffered_ = 0;
}

void DataFile::Flush() {
  WriteBufferedRows();
  try {
    if (!checkpointWhole_ && !spareWhole_) {
      // A new file has no whole copy to keep: the checkpoint alone, and the
      // spare at the next flush, while the checkpoint stays whole.
      WriteCheckpoint(file_->checkpoint, checkpoint_);
    } else {
      // Each copy is written and flushed while the other stays whole, the
      // damaged one first: a kill at any instant leaves one to go on from.
      H5::DataSet& first = checkpointWhole_ ? file_->spare : file_->checkpoint;
      H5::DataSet& second = checkpointWhole_ ? file_->checkpoint : file_->spare;
      WriteCheckpoint(first, checkpoint_);
      file_->file.flush(H5F_SCOPE_LOCAL);
      WriteCheckpoint(second, checkpoint_);
      spareWhole_ = true;
    }
    file_->file.flush(H5F_SCOPE_LOCAL);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  checkpointWhole_ = true;
  unflushedRoom_ = 0;
}
