#include "cli/data_file.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/output_file.h"
#include "core/chain_state.h"
#include "core/model_params.h"
#include "core/observables.h"

namespace {

/// What one double column of a row holds.
enum class Source { Time, Norm, Probability, Component, Diagnostic };

struct ColumnSpec {
  const char* name;
  Source source;
  int32_t index;  // the component (0 Re, 1 Im, 2 u, 3 V) or the diagnostics field
  const char* description;
};

constexpr ColumnSpec TimeColumns[] = {
    {"t", Source::Time, 0, "simulated time t of the refresh"},
    {"norm", Source::Norm, 0, "the norm, sum of |b_n|^2"},
    {"probability", Source::Probability, 0, "|b_n|^2 per site n = 0 .. N-1"},
};
constexpr ColumnSpec AllFieldColumns[] = {
    {"re", Source::Component, 0, "Re b_n per site"},
    {"im", Source::Component, 1, "Im b_n per site"},
    {"displacement", Source::Component, 2, "displacement u_n per site"},
    {"velocity", Source::Component, 3, "velocity V_n per site"},
};
constexpr const char* DiagnosticsDescriptions[DiagnosticsCount] = {
    "centre of probability, sum of (n + 1) |b_n|^2",
    "participation number, (sum |b_n|^2)^2 / sum |b_n|^4",
    "hopping energy, 2 eta sum (Re b_n Re b_n+1 + Im b_n Im b_n+1)",
    "site energy, sum (etaII[n] + delta (n - N div 2)) |b_n|^2",
    "coupling energy, kappaW2 sum u_n |b_n|^2",
    "oscillator energy, kappaW2 sum (V_n^2 / 2 + wSquared u_n^2 / 2)",
    "total energy, E_hop + E_site + E_coup + E_osc",
};

/// Rows of a per-site dataset per chunk: about 64 KiB a chunk, so that
/// rewriting the open chunk at a flush stays cheap.
hsize_t ChunkRows(hsize_t width) { return std::clamp<hsize_t>(65536 / (8 * width), 1, 1024); }

/// The memory rows are gathered in before they are written: about 1 MiB.
int32_t BufferRows(hsize_t rowValues) {
  return static_cast<int32_t>(std::clamp<hsize_t>((1u << 20) / (8 * rowValues), 1, 4096));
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

/// The innermost message of HDF5's error stack, what actually went wrong, on
/// one line and without the driver's dump of its arguments.
std::string Hdf5Reason() {
  std::string reason;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned depth, const H5E_error2_t* error, void* text) -> herr_t {
        if (depth == 0 && error->desc != nullptr) *static_cast<std::string*>(text) = error->desc;
        return 0;
      },
      &reason);
  reason = reason.substr(0, reason.find(": time ="));
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  return reason;
}

H5::StrType TextType() { return H5::StrType(H5::PredType::C_S1, H5T_VARIABLE); }

void SetText(H5::H5Object& object, const char* name, const std::string& value) {
  if (object.attrExists(name)) object.removeAttr(name);
  object.createAttribute(name, TextType(), H5::DataSpace(H5S_SCALAR)).write(TextType(), value);
}

void SetInt(H5::H5Object& object, const char* name, int32_t value) {
  if (object.attrExists(name)) object.removeAttr(name);
  object.createAttribute(name, H5::PredType::NATIVE_INT32, H5::DataSpace(H5S_SCALAR))
      .write(H5::PredType::NATIVE_INT32, &value);
}

void SetReal(H5::H5Object& object, const char* name, double value) {
  object.createAttribute(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR))
      .write(H5::PredType::NATIVE_DOUBLE, &value);
}

/// An empty dataset of rows of `width` values that grows by rows.
H5::DataSet CreateRowDataset(H5::H5File& file, const char* name, const H5::PredType& type,
                             hsize_t width, const char* description) {
  const int rank = width == 1 ? 1 : 2;
  const hsize_t dims[2] = {0, width};
  const hsize_t maxDims[2] = {H5S_UNLIMITED, width};
  const hsize_t chunk[2] = {width == 1 ? 1024 : ChunkRows(width), width};
  H5::DSetCreatPropList properties;
  properties.setChunk(rank, chunk);
  // Every row is written before it is counted: a fill value would be
  // written once for nothing.
  properties.setFillTime(H5D_FILL_TIME_NEVER);
  H5::DataSet set = file.createDataSet(name, type, H5::DataSpace(rank, dims, maxDims), properties);
  SetText(set, "description", description);
  return set;
}

/// Appends `rows` rows of `width` values to the dataset.
void AppendRows(H5::DataSet& set, const H5::PredType& type, hsize_t first, hsize_t rows,
                hsize_t width, const void* values) {
  const int rank = width == 1 ? 1 : 2;
  const hsize_t size[2] = {first + rows, width};
  set.extend(size);
  H5::DataSpace fileSpace = set.getSpace();
  const hsize_t start[2] = {first, 0};
  const hsize_t count[2] = {rows, width};
  fileSpace.selectHyperslab(H5S_SELECT_SET, count, start);
  set.write(values, type, H5::DataSpace(rank, count), fileSpace);
}

const char* SchemeName(InitialScheme scheme) {
  return scheme == InitialScheme::FlatReal ? "FlatReal" : "StaggeredPhase";
}

/// Set when a data file could not be closed.
bool leftOpen = false;

}  // namespace

bool DataFile::LeftOpen() { return leftOpen; }

struct DataFile::File {
  struct Column {
    ColumnSpec definition;
    hsize_t width;
    H5::DataSet set;
    std::vector<double> buffer;
  };

  H5::H5File file;
  int descriptor = -1;  // the file's own descriptor, under HDF5
  H5::DataSet steps;
  std::vector<int64_t> stepBuffer;
  std::vector<Column> columns;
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
    const std::string reason = Hdf5Reason();
    throw OutputError("cannot create " + path + ": " +
                      (reason.empty() ? error.getDetailMsg() : reason));
  }
  lastFlush_ = std::chrono::steady_clock::now();
}

DataFile::~DataFile() = default;

void DataFile::Fail(const H5::Exception& error) const {
  const std::string reason = Hdf5Reason();
  throw OutputError("cannot write " + path_ + ": " +
                    (reason.empty() ? error.getDetailMsg() : reason));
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
    leftOpen = true;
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

void DataFile::WriteParameterReport() {
  const ModelParamsRecord& p = ModelParams;
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "profile", profile_.name);
    SetInt(root, "N", p.N);
    SetReal(root, "eta", p.eta);
    SetReal(root, "kappa", p.kappa);
    SetReal(root, "wSquared", p.wSquared);
    SetReal(root, "kappaW2", p.kappaW2);
    SetReal(root, "wPrime", p.wPrime);
    SetReal(root, "delta", p.delta);
    SetReal(root, "etaII0", p.etaII0);
    SetReal(root, "h", p.h);
    SetInt(root, "Max_t", p.Max_t);
    SetInt(root, "Nt", p.Nt);
    SetInt(root, "refreshEvery", p.refreshEvery);
    SetText(root, "initialScheme", SchemeName(profile_.initialScheme));
    SetText(root, "version", CHAINSIM_VERSION);
    SetText(root, "fields", fields_ == DataFields::All ? "all" : "probability");
    SetInt(root, "every", every_);
    SetText(root, "end", "running");

    const hsize_t sites = static_cast<hsize_t>(p.N);
    std::vector<ColumnSpec> specs(std::begin(TimeColumns), std::end(TimeColumns));
    if (fields_ == DataFields::All) {
      specs.insert(specs.end(), std::begin(AllFieldColumns), std::end(AllFieldColumns));
    }
    for (int32_t i = 0; i < DiagnosticsCount; ++i) {
      specs.push_back({DiagnosticsNames[i], Source::Diagnostic, i, DiagnosticsDescriptions[i]});
    }

    hsize_t rowValues = 1;  // the step
    for (const ColumnSpec& definition : specs) {
      const bool perSite =
          definition.source == Source::Probability || definition.source == Source::Component;
      rowValues += perSite ? sites : 1;
    }
    bufferCapacity_ = BufferRows(rowValues);

    file_->steps = CreateRowDataset(file_->file, "step", H5::PredType::NATIVE_INT64, 1,
                                    "index of the step after which the refresh came");
    file_->stepBuffer.resize(bufferCapacity_);
    for (const ColumnSpec& definition : specs) {
      const bool perSite =
          definition.source == Source::Probability || definition.source == Source::Component;
      const hsize_t width = perSite ? sites : 1;
      file_->columns.push_back(
          {definition, width,
           CreateRowDataset(file_->file, definition.name, H5::PredType::NATIVE_DOUBLE, width,
                            definition.description),
           std::vector<double>(width * bufferCapacity_)});
    }
    pendingState_.resize(4 * sites);
    pendingProbability_.resize(sites);
    Flush();
  } catch (const H5::Exception& error) {
    Fail(error);
  }
}

void DataFile::DrawRefresh(const RefreshPoint& point) {
  const bool kept = refreshes_ % every_ == 0;
  ++refreshes_;
  const double* state = ChainState.stateTable[NextSlot];
  if (!kept) {
    pendingLast_ = true;
    pendingPoint_ = point;
    std::copy(state, state + pendingState_.size(), pendingState_.begin());
    std::copy(Bi2, Bi2 + pendingProbability_.size(), pendingProbability_.begin());
    return;
  }
  pendingLast_ = false;
  AppendRow(point, state, Bi2, diagnostics_.At(point));
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= FlushInterval) {
    Flush();
    lastFlush_ = now;
  }
}

void DataFile::DrawFinalProfile() {
  if (pendingLast_) {
    AppendRow(pendingPoint_, pendingState_.data(), pendingProbability_.data(),
              ComputeDiagnostics(pendingState_.data()));
    pendingLast_ = false;
  }
  const hsize_t rows = 4 * static_cast<hsize_t>(ModelParams.N);
  Reserve(MetadataRoom + rows * sizeof(double));
  try {
    H5::DataSet finalState = file_->file.createDataSet("final_state", H5::PredType::NATIVE_DOUBLE,
                                                       H5::DataSpace(1, &rows));
    finalState.write(ChainState.stateTable[CurrentSlot], H5::PredType::NATIVE_DOUBLE);
    SetText(finalState, "description",
            "the state after the last step, row 4n + c: Re b_n, Im b_n, u_n, V_n");
    SetReal(finalState, "t", ChainState.t);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Flush();
}

void DataFile::Finish(const char* end, int32_t stepsMade) {
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "end", end);
    SetInt(root, "steps", stepsMade);
  } catch (const H5::Exception& error) {
    Fail(error);
  }
  Close();
}

void DataFile::AddWarning(const std::string& warning) {
  Reserve(MetadataRoom);
  try {
    H5::Group root = file_->file.openGroup("/");
    SetText(root, "warning", warning);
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

void DataFile::AppendRow(const RefreshPoint& point, const double* state, const double* probability,
                         const Diagnostics& diagnostics) {
  const int32_t row = rowsBuffered_;
  file_->stepBuffer[row] = point.stepIndex;
  for (File::Column& column : file_->columns) {
    double* values = column.buffer.data() + row * column.width;
    switch (column.definition.source) {
      case Source::Time:
        *values = point.t;
        break;
      case Source::Norm:
        *values = point.SumBi2;
        break;
      case Source::Probability:
        std::copy(probability, probability + column.width, values);
        break;
      case Source::Component:
        for (hsize_t n = 0; n < column.width; ++n)
          values[n] = state[4 * n + column.definition.index];
        break;
      case Source::Diagnostic:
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
  unflushedRoom_ += roomFor(1024, 1024 * sizeof(int64_t), 1);
  for (const File::Column& column : file_->columns) {
    const hsize_t chunkRows = column.width == 1 ? 1024 : ChunkRows(column.width);
    unflushedRoom_ +=
        roomFor(chunkRows, chunkRows * column.width * sizeof(double), column.width == 1 ? 1 : 2);
  }
  Reserve(RowMetadataRoom + unflushedRoom_);
  try {
    AppendRows(file_->steps, H5::PredType::NATIVE_INT64, first, rows, 1, file_->stepBuffer.data());
    for (File::Column& column : file_->columns) {
      AppendRows(column.set, H5::PredType::NATIVE_DOUBLE, first, rows, column.width,
                 column.buffer.data());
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
