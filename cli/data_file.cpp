#include "cli/data_file.h"

#include <H5Cpp.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/hdf5_support.h"
#include "cli/output_file.h"
#include "profiles/parameter_table.h"
#include "run/run_loop.h"

namespace {

/// The memory rows are gathered in before they are written: about 1 MiB.
int32_t BufferRows(hsize_t rowValues) {
  return static_cast<int32_t>(std::clamp<hsize_t>((1u << 20) / (8 * rowValues), 1, 4096));
}

/// Room a write of new rows may take beyond the end of the file, besides
/// the chunks: index nodes, object headers, attributes.
constexpr hsize_t MetadataRoom = 64 * 1024;

/// Set when a data file could not be closed.
bool leftOpen = false;

}  // namespace

bool DataFile::LeftOpen() { return leftOpen; }

struct DataFile::File {
  struct Column {
    DataColumn definition;
    hsize_t width;
    H5::DataSet set;
    std::vector<double> values;   // the rows gathered, width values each
    std::vector<int64_t> steps;   // the same for the step column
  };

  H5::H5File file;
  int descriptor = -1;  // the file's own descriptor, under HDF5
  std::vector<Column> columns;
};

DataFile::DataFile(const std::string& path, const ProgramProfile& profile, DataFields fields,
                   int32_t every, RefreshDiagnostics& diagnostics)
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
    file_->file = H5::H5File(path, H5F_ACC_TRUNC);
    void* handle = nullptr;
    file_->file.getVFDHandle(&handle);
    file_->descriptor = *static_cast<int*>(handle);
  } catch (const H5::Exception& error) {
    throw OutputError("cannot create " + path + ": " + Hdf5Reason(error));
  }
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
    error = posix_fallocate(file_->descriptor, static_cast<off_t>(end), static_cast<off_t>(bytes));
  }
  if (error != 0) throw OutputError("cannot write " + path_ + ": " + std::strerror(error));
}

void DataFile::Close() {
  // Without the room taken beyond it: the file ends where HDF5's data ends.
  haddr_t end = 0;
  try {
    file_->file.flush(H5F_SCOPE_LOCAL);
    if (H5Fget_eoa(file_->file.getId(), &end) < 0) end = 0;
    file_->file.close();
  } catch (const H5::Exception& error) {
    // HDF5 could not write its last data. Destroying its objects now would
    // only print their own failures, and the library would try once more, and
    // crash, when the process ends: they are left as they are, and the
    // process ends without the library's clean-up (see LeftOpen).
    static_cast<void>(file_.release());
    leftOpen = true;
    Fail(error);
  }
  file_.reset();
  std::error_code error;
  if (end > 0 && std::filesystem::file_size(path_, error) > end && !error) {
    std::filesystem::resize_file(path_, end, error);
  }
}

void DataFile::RunStarts(const Chain& chain) {
  const ModelParamsRecord& p = chain.ModelParams;
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "profile", profile_.name);
    for (const ParameterSpec& spec : ModelParameters()) {
      if (spec.IsInteger()) {
        SetInt(root, spec.name, p.*spec.integer);
      } else {
        SetReal(root, spec.name, p.*spec.real);
      }
    }
    SetText(root, InitialSchemeParameter, SchemeName(profile_.initialScheme));
    SetText(root, "precision", PrecisionName(chain.precision));
    SetText(root, "version", CHAINSIM_VERSION);
    SetText(root, "fields", fields_ == DataFields::All ? "all" : "probability");
    SetInt(root, "every", every_);
    SetText(root, "end", "running");

    const hsize_t sites = static_cast<hsize_t>(p.N);
    const std::vector<DataColumn> columns = ColumnsFor(fields_);
    hsize_t rowValues = 0;
    for (const DataColumn& column : columns) rowValues += column.PerSite() ? sites : 1;
    bufferCapacity_ = BufferRows(rowValues);

    for (const DataColumn& column : columns) {
      const hsize_t width = column.PerSite() ? sites : 1;
      const bool steps = column.source == ColumnSource::Step;
      const H5::PredType& type = steps ? H5::PredType::NATIVE_INT64 : H5::PredType::NATIVE_DOUBLE;
      File::Column& added = file_->columns.emplace_back();
      added.definition = column;
      added.width = width;
      added.set = CreateRowDataset(file_->file, column.name, type, width, column.description);
      if (steps) {
        added.steps.resize(bufferCapacity_);
      } else {
        added.values.resize(width * bufferCapacity_);
      }
    }
    pendingState_.resize(4 * sites);
    pendingProbability_.resize(sites);
    Flush();
  } catch (const H5::Exception& error) {
    Fail(error);
  }
}

void DataFile::Refresh(const Chain& chain, const RefreshView& view) {
  const bool kept = refreshes_ % every_ == 0;
  ++refreshes_;
  if (!kept) {
    pendingLast_ = true;
    std::copy(view.state.begin(), view.state.end(), pendingState_.begin());
    std::copy(view.probability.begin(), view.probability.end(), pendingProbability_.begin());
    pendingView_ = view;
    pendingView_.state = pendingState_;
    pendingView_.probability = pendingProbability_;
    return;
  }
  pendingLast_ = false;
  AppendRow(view, diagnostics_.At(chain, view));
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= FlushInterval) {
    Flush();
    lastFlush_ = now;
  }
}

void DataFile::RunEnds(const Chain& chain, const LoopOutcome& outcome) {
  if (outcome.end == LoopEnd::Failed) {
    Abandon(outcome.error);
    return;
  }
  if (pendingLast_) {
    AppendRow(pendingView_, ComputeDiagnostics(chain, pendingView_.state));
    pendingLast_ = false;
  }
  const hsize_t rows = static_cast<hsize_t>(chain.Equations());
  Reserve(MetadataRoom + rows * sizeof(double));
  try {
    H5::DataSet finalState = file_->file.createDataSet(
        FinalStateDataset, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &rows));
    finalState.write(chain.Current().data(), H5::PredType::NATIVE_DOUBLE);
    SetText(finalState, "description",
            "the state after the last step, row 4n + c: Re b_n, Im b_n, u_n, V_n");
    SetReal(finalState, "t", chain.ChainState.t);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Flush();
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "end", EndName(outcome.end));
    SetInt(root, "steps", outcome.stepsMade);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Close();
}

void DataFile::Abandon(const std::string& error) {
  if (!file_) return;
  try {
    WriteBufferedRows();
    Reserve(MetadataRoom);
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "end", "failed");
    SetText(root, "error", error);
  } catch (...) {
    // The file keeps what its last successful flush wrote.
  }
  try {
    Close();
  } catch (...) {
  }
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
  // room for every row written since the last flush is taken together.
  for (const File::Column& column : file_->columns) {
    const hsize_t chunkRows = column.width == 1 ? 1024 : ChunkRows(column.width);
    unflushedRoom_ += (rows / chunkRows + 1) * chunkRows * column.width * 8;
  }
  Reserve(MetadataRoom + unflushedRoom_);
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
    file_->file.flush(H5F_SCOPE_LOCAL);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  unflushedRoom_ = 0;
}
