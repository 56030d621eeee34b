// Data files that are not what the batch runner writes, drawn with
// `chainsim plot`: each is refused with exit status 2 and a message that
// names what is wrong, or, where the HDF5 library itself fails on it, with
// the contained reader's crash named; never a crash of chainsim, a hang,
// garbage pictures or gigabytes of memory.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "store/data_columns.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_summary.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;
constexpr int Sites = 71;

/// The stop a case must come to well within, with a reader limit of 5 s.
constexpr auto CaseDeadline = std::chrono::seconds(20);
const std::vector<std::string> ShortReads = {"CHAINSIM_READ_SECONDS=5"};

/// An HDF5 file opened for writing, closed at the end of the scope.
class Hdf5File {
 public:
  explicit Hdf5File(const std::string& path)
      : id_(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT)) {
    EXPECT_GE(id_, 0) << path;
  }
  ~Hdf5File() { H5Fclose(id_); }
  hid_t id() const { return id_; }

 private:
  hid_t id_;
};

/// Replaces the root's attribute with one of `type`, scalar if dims is
/// empty, holding `values`.
void SetAttribute(const std::string& path, const char* name, hid_t type,
                  const std::vector<hsize_t>& dims, const void* values) {
  Hdf5File file(path);
  if (H5Aexists(file.id(), name) > 0) H5Adelete(file.id(), name);
  const hid_t space = dims.empty()
                          ? H5Screate(H5S_SCALAR)
                          : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t attribute = H5Acreate2(file.id(), name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  EXPECT_GE(H5Awrite(attribute, type, values), 0) << name;
  H5Aclose(attribute);
  H5Sclose(space);
}

void SetReal(const std::string& path, const char* name, double value) {
  SetAttribute(path, name, H5T_NATIVE_DOUBLE, {}, &value);
}

void SetText(const std::string& path, const char* name, const char* value) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  SetAttribute(path, name, type, {}, &value);
  H5Tclose(type);
}

/// Replaces a dataset with one of `type` and these extents, holding `values`
/// (none: chunked and never written, so it takes no room in the file;
/// `deflated`, its chunks said to be compressed).
void SetDataset(const std::string& path, const char* name, hid_t type,
                const std::vector<hsize_t>& dims, const void* values, bool deflated = false) {
  Hdf5File file(path);
  if (H5Lexists(file.id(), name, H5P_DEFAULT) > 0) H5Ldelete(file.id(), name, H5P_DEFAULT);
  const int rank = static_cast<int>(dims.size());
  const hid_t space = H5Screate_simple(rank, dims.data(), nullptr);
  const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
  if (values == nullptr) {
    const std::vector<hsize_t> chunk(rank, 16);
    H5Pset_chunk(properties, rank, chunk.data());
    if (deflated) H5Pset_deflate(properties, 6);
  }
  const hid_t set = H5Dcreate2(file.id(), name, type, space, H5P_DEFAULT, properties, H5P_DEFAULT);
  EXPECT_GE(set, 0) << name;
  if (values != nullptr) {
    EXPECT_GE(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
  }
  H5Dclose(set);
  H5Pclose(properties);
  H5Sclose(space);
}

std::vector<double> ReadReals(const std::string& path, const char* name) {
  Hdf5File file(path);
  const hid_t set = H5Dopen2(file.id(), name, H5P_DEFAULT);
  const hid_t space = H5Dget_space(set);
  std::vector<double> values(H5Sget_simple_extent_npoints(space));
  H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  H5Sclose(space);
  H5Dclose(set);
  return values;
}

/// The names of the file's datasets of one value a row.
std::vector<std::string> RowDatasets(const std::string& path) {
  Hdf5File file(path);
  std::vector<std::string> names;
  for (const DataColumn& column : DataColumns()) {
    if (!column.PerSite() && H5Lexists(file.id(), column.name, H5P_DEFAULT) > 0) {
      names.push_back(column.name);
    }
  }
  return names;
}

void SetReals(const std::string& path, const char* name, const std::vector<hsize_t>& dims,
              const std::vector<double>& values) {
  SetDataset(path, name, H5T_NATIVE_DOUBLE, dims, values.data());
}

/// Overwrites `count` bytes at places drawn from the seed within the first
/// `span` bytes of the file, where HDF5 keeps its own structures.
void Damage(const std::string& path, uint32_t seed, int count, size_t span) {
  std::string bytes = ReadFile(path);
  std::mt19937 draw(seed);
  std::uniform_int_distribution<size_t> place(0, std::min(span, bytes.size()) - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (int i = 0; i < count; ++i) bytes[place(draw)] = static_cast<char>(value(draw));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

struct PlotResult {
  ProcessResult process;
  std::chrono::steady_clock::duration took;
};

/// Draws the file's pictures into a folder of its own, which must not be
/// left behind when nothing is drawn.
PlotResult Plot(const TempFolder& folder, const std::string& data) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child({Chainsim, "plot", data, "--plot", folder.File("pictures/of/it")}, ShortReads);
  const int status = child.Wait();
  return {{status, child.Stdout(), child.Stderr()}, std::chrono::steady_clock::now() - start};
}

/// Peak resident memory of any child waited for so far, in MiB (the
/// picture programs included: chainsim waits for them).
long ChildrenPeakMiB() {
  rusage usage = {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

class BadFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    suiteFolder_ = new TempFolder;
    const ProcessResult run = RunProcess({Chainsim, "run", "chainsim71", "--steps", "1000",
                                          "--output", suiteFolder_->File("valid.h5")});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  static void TearDownTestSuite() { delete suiteFolder_; }

  /// A copy of a valid data file of 9 rows of chainsim71 to spoil.
  std::string Valid() {
    const std::string copy = folder_.File("bad.h5");
    std::filesystem::copy_file(suiteFolder_->File("valid.h5"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  /// Expects the refusal of a file: status 2, one line naming `named`,
  /// soon, and no folder left.
  void ExpectRefused(const std::string& data, const std::string& named) {
    const PlotResult plot = Plot(folder_, data);
    EXPECT_EQ(plot.process.status, 2) << plot.process.err;
    EXPECT_EQ(plot.process.err.rfind("chainsim: error: ", 0), 0u) << plot.process.err;
    EXPECT_NE(plot.process.err.find(named), std::string::npos) << plot.process.err;
    EXPECT_EQ(std::count(plot.process.err.begin(), plot.process.err.end(), '\n'), 1)
        << plot.process.err;
    EXPECT_LT(plot.took, CaseDeadline);
    EXPECT_FALSE(FileExists(folder_.File("pictures"))) << "a folder was left for nothing";
  }

  static TempFolder* suiteFolder_;
  TempFolder folder_;
};

TempFolder* BadFiles::suiteFolder_ = nullptr;

TEST_F(BadFiles, TheValidFileIsDrawn) {
  // The fixture's file itself passes every check, so the cases below fail
  // for their one change alone.
  const PlotResult plot = Plot(folder_, Valid());
  ASSERT_EQ(plot.process.status, 0) << plot.process.err;
  EXPECT_TRUE(FileExists(folder_.File("pictures/of/it/spacetime.png")));
}

TEST_F(BadFiles, AFileWrittenBeforeTheVersionWasKeptIsDrawn) {
  const std::string data = Valid();
  ASSERT_GE(H5Adelete(Hdf5File(data).id(), "version"), 0) << "the file keeps no version";
  const PlotResult plot = Plot(folder_, data);
  ASSERT_EQ(plot.process.status, 0) << plot.process.err;
  EXPECT_TRUE(FileExists(folder_.File("pictures/of/it/spacetime.png")));
}

TEST_F(BadFiles, AttributesOfTheWrongClassShapeOrRangeAreRefusedByName) {
  const int64_t twoSites[] = {Sites, Sites};
  const double twoReals[] = {0.01, 0.01};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* named;
  } cases[] = {
      {"N of two values", [&](auto& f) { SetAttribute(f, "N", H5T_NATIVE_INT64, {2}, twoSites); },
       "attribute N"},
      {"h of two values", [&](auto& f) { SetAttribute(f, "h", H5T_NATIVE_DOUBLE, {2}, twoReals); },
       "attribute h"},
      {"eta of two values",
       [&](auto& f) { SetAttribute(f, "eta", H5T_NATIVE_DOUBLE, {2}, twoReals); }, "attribute eta"},
      {"N above the largest chain",
       [&](auto& f) {
         const int32_t N = 1000001;
         SetAttribute(f, "N", H5T_NATIVE_INT32, {}, &N);
       },
       "attribute N"},
      {"N of 2^32 + 71, which 32 bits would take for 71",
       [&](auto& f) {
         const int64_t N = (int64_t{1} << 32) + Sites;
         SetAttribute(f, "N", H5T_NATIVE_INT64, {}, &N);
       },
       "attribute N"},
      {"N a real number", [&](auto& f) { SetReal(f, "N", 71.0); }, "attribute N"},
      {"h a string", [&](auto& f) { SetText(f, "h", "0.01"); }, "attribute h"},
      {"profile a number", [&](auto& f) { SetReal(f, "profile", 71.0); }, "attribute profile"},
      {"h zero", [&](auto& f) { SetReal(f, "h", 0.0); }, "attribute h"},
      {"h infinite", [&](auto& f) { SetReal(f, "h", infinity); }, "attribute h"},
      {"wSquared zero", [&](auto& f) { SetReal(f, "wSquared", 0.0); }, "attribute wSquared"},
      {"kappa not a number", [&](auto& f) { SetReal(f, "kappa", nan); }, "attribute kappa"},
      {"an unknown initial scheme", [&](auto& f) { SetText(f, "initialScheme", "Spiral"); },
       "attribute initialScheme"},
      {"no end", [&](auto& f) { H5Adelete(Hdf5File(f).id(), "end"); }, "attribute end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Valid();
    c.spoil(data);
    ExpectRefused(data, c.named);
  }
}

TEST_F(BadFiles, DatasetsOfTheWrongShapeTypeOrValuesAreRefusedByName) {
  const hsize_t rows = 9;
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* named;
  } cases[] = {
      {"probability transposed, with the right number of values",
       [&](auto& f) {
         SetReals(f, "probability", {Sites, rows}, ReadReals(f, "probability"));
       },
       "dataset probability"},
      {"probability flat",
       [&](auto& f) { SetReals(f, "probability", {rows * Sites}, ReadReals(f, "probability")); },
       "dataset probability"},
      {"probability of integers",
       [&](auto& f) {
         const std::vector<int32_t> values(rows * Sites, 0);
         SetDataset(f, "probability", H5T_NATIVE_INT32, {rows, Sites}, values.data());
       },
       "dataset probability"},
      {"X a row short",
       [&](auto& f) {
         std::vector<double> X = ReadReals(f, "X");
         X.pop_back();
         SetReals(f, "X", {rows - 1}, X);
       },
       "dataset X"},
      {"no E", [&](auto& f) { H5Ldelete(Hdf5File(f).id(), "E", H5P_DEFAULT); }, "dataset E"},
      {"final_state a value short",
       [&](auto& f) {
         std::vector<double> state = ReadReals(f, "final_state");
         state.pop_back();
         SetReals(f, "final_state", {state.size()}, state);
       },
       "dataset final_state"},
      {"a time that is not a number",
       [&](auto& f) {
         std::vector<double> t = ReadReals(f, "t");
         t[4] = std::numeric_limits<double>::quiet_NaN();
         SetReals(f, "t", {rows}, t);
       },
       "dataset t"},
      {"an infinite last time",
       [&](auto& f) {
         std::vector<double> t = ReadReals(f, "t");
         t.back() = std::numeric_limits<double>::infinity();
         SetReals(f, "t", {rows}, t);
       },
       "dataset t"},
      {"times that go back",
       [&](auto& f) {
         std::vector<double> t = ReadReals(f, "t");
         std::swap(t[2], t[3]);
         SetReals(f, "t", {rows}, t);
       },
       "dataset t"},
      {"a probability that is not finite",
       [&](auto& f) {
         std::vector<double> p = ReadReals(f, "probability");
         p[100] = std::numeric_limits<double>::infinity();
         SetReals(f, "probability", {rows, Sites}, p);
       },
       "dataset probability"},
      {"no rows, as a run killed before its first flush leaves them",
       [&](auto& f) {
         for (const char* name : {"t", "X", "E"}) SetReals(f, name, {0}, {});
         SetReals(f, "probability", {0, Sites}, {});
       },
       "dataset t has no rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Valid();
    c.spoil(data);
    ExpectRefused(data, c.named);
  }
}

TEST_F(BadFiles, HugeExtentsAreRefusedBeforeAnythingIsAllocated) {
  // Datasets that claim 2^40 rows take no room in the file: what they claim
  // cannot be in it. Within the file's size, 500000 rows of 71 sites in a
  // file that has grown (sparsely) to 300 MiB are not refused for their
  // number: they are read, the rows of one value whole and the probabilities
  // a block at a time, and refused for what they hold (times that never
  // advance), without the memory the probabilities would take.
  {
    SCOPED_TRACE("2^40 rows");
    const std::string data = Valid();
    const hsize_t rows = hsize_t{1} << 40;
    for (const char* name : {"t", "X", "E"})
      SetDataset(data, name, H5T_NATIVE_DOUBLE, {rows}, nullptr);
    SetDataset(data, "probability", H5T_NATIVE_DOUBLE, {rows, Sites}, nullptr);
    ExpectRefused(data, "dataset t claims more values than the file");
  }
  {
    SCOPED_TRACE("within the file's size");
    const std::string data = Valid();
    const hsize_t rows = 500000;
    for (const std::string& name : RowDatasets(data)) {
      SetDataset(data, name.c_str(), H5T_NATIVE_DOUBLE, {rows}, nullptr);
    }
    SetDataset(data, "probability", H5T_NATIVE_DOUBLE, {rows, Sites}, nullptr);
    std::filesystem::resize_file(data, uint64_t{300} << 20);
    ExpectRefused(data, "dataset t does not increase at row 1");
  }
  EXPECT_LT(ChildrenPeakMiB(), 200);
}

TEST_F(BadFiles, ACrashOrAHangInsideTheHdf5LibraryIsNamed) {
  // Single bytes, found by damaging the data file kept in tests/data at
  // random, that the HDF5 library itself does not survive: two that make it
  // crash, one that makes it loop, and one that makes it fail a read. The
  // places belong to that file (kept, so that a change of the writer moves
  // nothing) read by HDF5 1.10.8; another library may refuse the damage in
  // its own words instead.
  const bool knownLibrary = H5_VERS_MAJOR == 1 && H5_VERS_MINOR == 10 && H5_VERS_RELEASE == 8;
  const struct {
    size_t place;
    char value;
    const char* how;  // what the message says after the file's name
  } cases[] = {
      {1663, static_cast<char>(137), " could not be read: the reader was killed by signal SIGSEGV"},
      {3019, static_cast<char>(232), " could not be read: the reader was killed by signal SIGSEGV"},
      {3016, static_cast<char>(175), " could not be read: the reader took longer than 5 s"},
      {1662, static_cast<char>(137), ": H5Aread failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    const std::string data = folder_.File("bad.h5");
    std::filesystem::copy_file(CHAINSIM_REFERENCE_DIR "/chainsim71.1000.h5", data,
                               std::filesystem::copy_options::overwrite_existing);
    std::string bytes = ReadFile(data);
    ASSERT_GT(bytes.size(), c.place);
    bytes[c.place] = c.value;
    std::FILE* out = std::fopen(data.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    if (knownLibrary) {
      ExpectRefused(data, data + c.how);
    } else {
      ExpectRefused(data, data);
    }
  }
  EXPECT_LT(ChildrenPeakMiB(), 200);
}

TEST_F(BadFiles, DamagedBytesEndInARefusalOrANamedCrashOfTheReaderNeverAHang) {
  // Bytes overwritten where HDF5 keeps the file's structure (superblock,
  // object headers, indexes): some damage leaves the file readable, the
  // rest must end in exit status 2 with one line that says why, within the
  // reader's time limit, also when the HDF5 library itself fails on it.
  int refused = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::filesystem::remove_all(folder_.File("pictures"));
    const std::string data = Valid();
    Damage(data, seed, 4, 12 * 1024);
    const PlotResult plot = Plot(folder_, data);
    EXPECT_LT(plot.took, CaseDeadline);
    if (plot.process.status == 0) continue;
    ++refused;
    EXPECT_EQ(plot.process.status, 2) << plot.process.err;
    EXPECT_EQ(plot.process.err.rfind("chainsim: error: ", 0), 0u) << plot.process.err;
    EXPECT_EQ(std::count(plot.process.err.begin(), plot.process.err.end(), '\n'), 1)
        << plot.process.err;
    EXPECT_TRUE(plot.process.err.find("cannot read " + data) != std::string::npos ||
                plot.process.err.find("the data file " + data + " could not be read") !=
                    std::string::npos)
        << plot.process.err;
    EXPECT_FALSE(FileExists(folder_.File("pictures")));
  }
  EXPECT_GT(refused, 5);
  EXPECT_LT(ChildrenPeakMiB(), 200);
}

/// A sound summary of an ensemble of three points over kappa, as collect
/// and the ensemble's means write it, in the folder.
std::string WriteThreePointSummary(const TempFolder& folder) {
  SweepSummary summary;
  summary.names = {"kappa"};
  summary.axes = {{0.5, 1.0, 1.5}};
  summary.logAxes = {0};
  summary.profile = "chainsim71";
  summary.precision = "double";
  summary.averagedOver = "seed";
  for (int64_t point = 0; point < 3; ++point) {
    PointSummary row;
    row.point = point;
    row.values = {0.5 * (point + 1)};
    row.end = "completed";
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = 0.25 * (point + 1);
    summary.points.push_back(row);
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = 0.01;
    summary.standardErrors.push_back(row);
  }
  WriteSweepSummary(folder.path(), summary);
  return folder.File("summary.h5");
}

TEST(BadSummaries, EverySizeTheReaderTakesIsHeldToTheLayoutAndRefusedByName) {
  // Each column of a summary is read into the points the first one
  // counts: one longer than that wrote past them (a summary made elsewhere,
  // with h5py for instance, ended the picture program by SIGSEGV). The
  // first column's count is held to what the file can hold and to the most
  // points a sweep has, and the axes to the points they make.
  const std::string drawer =
      (std::filesystem::path(Chainsim).parent_path() / "chainsim-pictures").string();
  const std::vector<double> long_column(100000, 1.0);
  enum class Stored { Written, Unwritten, Deflated };
  const struct {
    const char* what;
    const char* dataset;
    std::vector<hsize_t> dims;
    Stored stored;
    const char* refusal;
  } cases[] = {
      {"the sound summary", nullptr, {}, Stored::Written, nullptr},
      {"a numeric column far longer",
       "X",
       {100000},
       Stored::Written,
       "dataset X has 100000 values, not one for each of the 3 points of dataset steps"},
      {"a numeric column a value short",
       "P",
       {2},
       Stored::Written,
       "dataset P has 2 values, not one for each of the 3 points"},
      {"the varied parameter's column longer",
       "varied/kappa",
       {100000},
       Stored::Written,
       "dataset varied/kappa has 100000 values, not one for each of the 3 points"},
      {"the ends a value longer",
       "end",
       {4},
       Stored::Written,
       "dataset end has 4 values, not one for each of the 3 points"},
      {"a standard error a value short",
       "standard_error/E",
       {2},
       Stored::Written,
       "dataset standard_error/E has 2 values, not one for each of the 3 points"},
      {"a numeric column of the points' values in two dimensions",
       "X",
       {3, 1},
       Stored::Written,
       "dataset X has 2 dimensions, not 1"},
      {"the first column claiming more values than the file holds",
       "steps",
       {200000},
       Stored::Unwritten,
       "dataset steps claims 200000 values, more than the file of "},
      {"the first column claiming more points than a sweep has",
       "steps",
       {3000000},
       Stored::Deflated,
       "dataset steps has 3000000 values, more than the 1000000 points a summary may hold"},
      {"an axis a value longer than its points",
       "axes/kappa",
       {4},
       Stored::Written,
       "group axes makes a grid of 4 points, not the 3 of dataset steps"},
      {"an axis claiming more values than the file holds",
       "axes/kappa",
       {200000},
       Stored::Unwritten,
       "dataset axes/kappa claims 200000 values, more than the file of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string summary = WriteThreePointSummary(folder);
    if (c.dataset != nullptr && std::string(c.dataset) == "end") {
      const hid_t text = H5Tcopy(H5T_C_S1);
      H5Tset_size(text, H5T_VARIABLE);
      const char* ends[] = {"completed", "completed", "completed", "completed"};
      SetDataset(summary, c.dataset, text, c.dims, ends);
      H5Tclose(text);
    } else if (c.dataset != nullptr) {
      const bool written = c.stored == Stored::Written;
      SetDataset(summary, c.dataset, H5T_NATIVE_DOUBLE, c.dims,
                 written ? long_column.data() : nullptr, c.stored == Stored::Deflated);
    }
    std::filesystem::create_directories(folder.File("pictures"));
    ChildProcess child({drawer, "--summary", summary, folder.File("pictures")});
    const int status = child.Wait();
    if (c.dataset == nullptr) {
      EXPECT_EQ(status, 0) << child.Stderr();
      EXPECT_TRUE(FileExists(folder.File("pictures/X.png"))) << child.Stderr();
      EXPECT_NO_THROW(ReadSweepSummary(summary));
      continue;
    }
    EXPECT_EQ(status, 2) << child.Stderr();
    EXPECT_NE(child.Stderr().find(c.refusal), std::string::npos) << child.Stderr();
    EXPECT_EQ(child.Stderr().rfind("chainsim: error: cannot read " + summary, 0), 0u)
        << child.Stderr();
    EXPECT_THROW(ReadSweepSummary(summary), std::runtime_error);
  }
}

}  // namespace
