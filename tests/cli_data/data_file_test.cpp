// The data file of the batch runner, as a user gets it: written by the
// program in a separate process, read back with the HDF5 API and with h5py.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/diagnostics.h"
#include "core/model_params.h"
#include "profiles/program_profile.h"
#include "store/data_file_reader.h"
#include "store/hdf5_support.h"
#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Every case starts the program at this build-given path as a separate process, so each one sees
// only the files and output a user would see.
const std::string Chainsim = CHAINSIM_BIN;

// Takes the options by value so a braced list can be passed, and returns them behind the program
// and its run command: {"--steps", "10"} becomes {Chainsim, "run", "--steps", "10"}.
std::vector<std::string> RunArgs(std::vector<std::string> args) {
  args.insert(args.begin(), {Chainsim, "run"});
  return args;
}

/// The row datasets every data file has.
const std::vector<std::string> RowDatasets = {"step",  "t",      "norm",   "probability", "X", "P",
                                              "E_hop", "E_site", "E_coup", "E_osc",       "E"};

// Gives bare file names in the iterator's order, which is unspecified; the one caller compares
// against an empty list, so order never matters there.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries.push_back(entry.path().filename().string());
  }
  return entries;
}

/// Whether the file exists and has some content, as a run writes its records.
bool HasContent(const std::string& path) {
  // The error_code overload makes a file that does not exist yet read as false instead of
  // throwing, which the polling loops need while the run may still be creating it.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size > 0;
}

/// The rows a file holds, after checking that every row dataset holds as many.
size_t RowCount(const std::string& path) {
  // The step column sets the count; EXPECT rather than ASSERT lets every mismatched dataset be
  // reported while the count is still returned.
  const size_t rows = ReadDataColumn(path, "step").shape.at(0);
  for (const std::string& name : RowDatasets) {
    EXPECT_EQ(ReadDataColumn(path, name).shape.at(0), rows) << name;
  }
  return rows;
}

/// The steps at which refreshes come for refreshEvery = K: 0, 2K, 3K, ...
double RefreshStep(size_t refresh, int32_t K) { return refresh == 0 ? 0 : K * (refresh + 1.0); }

}  // namespace

// One run writes the data file, the records CSV and the state file together, so each part of the
// data file can be checked against an independent copy.
TEST(DataFile, HoldsTheRecordsTheParametersAndTheFinalState) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const ProcessResult run = RunProcess(
      RunArgs({"chainsim71", "--steps", "1000", "--set", "eta=0.9", "--set", "delta=0.002",
               "--fields", "all", "--output", data, "--records", folder.File("records.csv"),
               "--diagnostics", "--state-out", folder.File("state")}));
  ASSERT_EQ(run.status, 0) << run.err;

  const RecordsTable records = ReadRecordsTable(folder.File("records.csv"));
  // refreshEvery is 100 here: refresh r > 0 comes at 100(r + 1), so step 100 never has a row, and
  // a 1000-step run ends before the refresh at 1000.
  ASSERT_EQ(records.rows.size(), 9u);  // steps 0, 200, 300, ..., 900
  // RowCount also checks that every row dataset has these nine rows.
  ASSERT_EQ(RowCount(data), records.rows.size());
  for (const std::string name : {"step", "t", "norm"}) {
    EXPECT_EQ(ReadDataColumn(data, name).values, records.Column(name)) << name;
  }
  // memcmp instead of == so that NaN entries, which never compare equal, still have to match bit
  // for bit.
  for (const char* name : DiagnosticsNames) {
    // The same bits: start_probability is NaN without a site:K start.
    const std::vector<double> written = ReadDataColumn(data, name).values;
    const std::vector<double> recorded = records.Column(name);
    ASSERT_EQ(written.size(), recorded.size()) << name;
    EXPECT_EQ(std::memcmp(written.data(), recorded.data(), written.size() * sizeof(double)), 0)
        << name;
  }

  // Each probability row belongs to the amplitudes of its own row and sums,
  // in site order, to that row's norm.
  const DatasetValues probability = ReadDataColumn(data, "probability");
  const DatasetValues re = ReadDataColumn(data, "re");
  const DatasetValues im = ReadDataColumn(data, "im");
  // Rows by sites, stored row-major, so site n of row r is at index r * 71 + n.
  ASSERT_EQ(probability.shape, (std::vector<uint64_t>{9, 71}));
  ASSERT_EQ(re.shape, probability.shape);
  for (const std::string name : {"displacement", "velocity"}) {
    EXPECT_EQ(ReadDataColumn(data, name).shape, probability.shape) << name;
  }
  const std::vector<double> norm = records.Column("norm");
  for (size_t row = 0; row < 9; ++row) {
    double sum = 0;
    for (size_t n = 0; n < 71; ++n) {
      const size_t i = row * 71 + n;
      // The square is formed in long double and rounded once; exact equality holds only if the
      // writer rounds the same way.
      const long double a = re.values[i], b = im.values[i];
      EXPECT_EQ(probability.values[i], static_cast<double>(a * a + b * b)) << row << "," << n;
      // Summed in site order because a different order of additions can change the last bit, and
      // the comparison below is exact.
      sum += probability.values[i];
    }
    EXPECT_EQ(sum, norm[row]) << "row " << row;
  }

  // msd is measured from n0, the centre of the run's own start.
  const std::vector<double> start = ReadDataColumn(data, "initial_state").values;
  // Each site holds four values in initial_state, and the first two are taken as the real and
  // imaginary parts; n0 is the probability-weighted mean site, e.g. all weight on site 35 gives n0
  // = 35.
  long double startNorm = 0, startMoment = 0;
  for (size_t n = 0; n < 71; ++n) {
    const long double p = start[4 * n] * start[4 * n] + start[4 * n + 1] * start[4 * n + 1];
    startNorm += p;
    startMoment += n * p;
  }
  const double n0 = static_cast<double>(startMoment / startNorm);
  const std::vector<double> msd = records.Column("msd");
  for (size_t row = 0; row < 9; ++row) {
    double expected = 0;
    for (size_t n = 0; n < 71; ++n)
      expected += (n - n0) * (n - n0) * probability.values[row * 71 + n];
    // A tolerance relative to the expected value, so a row whose expected msd is exactly 0 must
    // match exactly.
    EXPECT_NEAR(msd[row], expected, 1e-9 * expected) << "row " << row;
  }

  // The file's final state and the --state-out file must hold the same values.
  EXPECT_EQ(ReadDataColumn(data, "final_state").values, ReadStateFile(folder.File("state")));

  // Attributes the options left alone must equal the profile's defaults; eta and delta were set on
  // the command line, so those two are checked against 0.9 and 0.002.
  const ModelParamsRecord& profile = Chainsim71Profile.ModelParams;
  EXPECT_EQ(ReadTextAttribute(data, "profile"), "chainsim71");
  EXPECT_EQ(ReadIntAttribute(data, "N"), profile.N);
  EXPECT_EQ(ReadRealAttribute(data, "eta"), 0.9);
  EXPECT_EQ(ReadRealAttribute(data, "kappa"), profile.kappa);
  EXPECT_EQ(ReadRealAttribute(data, "wSquared"), profile.wSquared);
  EXPECT_EQ(ReadRealAttribute(data, "kappaW2"), profile.wSquared * profile.kappa);
  EXPECT_EQ(ReadRealAttribute(data, "wPrime"), profile.wPrime);
  EXPECT_EQ(ReadRealAttribute(data, "delta"), 0.002);
  EXPECT_EQ(ReadRealAttribute(data, "etaII0"), profile.etaII0);
  EXPECT_EQ(ReadRealAttribute(data, "h"), profile.h);
  EXPECT_EQ(ReadIntAttribute(data, "Max_t"), profile.Max_t);
  EXPECT_EQ(ReadIntAttribute(data, "Nt"), ComputeNt(profile.Max_t, profile.h));
  EXPECT_EQ(ReadIntAttribute(data, "refreshEvery"), profile.refreshEvery);
  EXPECT_EQ(ReadTextAttribute(data, "initialScheme"), "FlatReal");
  EXPECT_EQ(ReadTextAttribute(data, "version"), CHAINSIM_VERSION);
  // A run ended by its --steps limit records "stopped", the same value an interrupted run records
  // below.
  EXPECT_EQ(ReadTextAttribute(data, "end"), "stopped");
  EXPECT_EQ(ReadIntAttribute(data, "steps"), 1000);
}

// Each precision is written to the same path in turn, so the second run replaces the first file.
TEST(DataFile, RecordsThePrecisionWhichAFileWithoutItReadsAsExact) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  for (const std::string precision : {"exact", "double"}) {
    SCOPED_TRACE(precision);
    const ProcessResult run = RunProcess(
        RunArgs({"chainsim71", "--steps", "300", "--precision", precision, "--output", data}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadTextAttribute(data, "precision"), precision);
    EXPECT_EQ(ReadRunRecord(data).precision, precision);
  }
  {
    // A file written before there were two arithmetics.
    H5::H5File file(data, H5F_ACC_RDWR);
    // The braces close the file before it is read again; the record read must work without the
    // attribute.
    file.removeAttr("precision");
  }
  // A missing precision attribute reads as exact.
  EXPECT_EQ(ReadRunRecord(data).precision, "exact");
  {
    H5::H5File file(data, H5F_ACC_RDWR);
    H5::Group root = file.openGroup("/");
    // A precision that is neither exact nor double makes ReadRunRecord throw instead of guessing.
    SetText(root, "precision", "single");
  }
  EXPECT_THROW(ReadRunRecord(data), DataFileError);
}

// Reads the file through h5py and numpy rather than the program's own reader, as a Python user
// would.
TEST(DataFile, ReadsBackWithH5py) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::string records = folder.File("records.csv");
  ASSERT_EQ(RunProcess(RunArgs({"chainsim101", "--steps", "700", "--output", data, "--records",
                                records, "--diagnostics"}))
                .status,
            0);
  // What a reader of the file does: open it, take the columns and the
  // parameters, and find the rows of the records file in it.
  const char* script = R"(
import csv, sys, h5py, numpy
f = h5py.File(sys.argv[1], "r")
rows = list(csv.DictReader(open(sys.argv[2])))
assert f["probability"].shape == (len(rows), f.attrs["N"]), f["probability"].shape
for name in ("step", "t", "norm", "X", "P", "E"):
    want = numpy.array([float(r[name]) for r in rows])
    assert numpy.array_equal(f[name][:], want), name
assert f["step"].dtype == numpy.int64
assert numpy.allclose(f["probability"][:].sum(axis=1), f["norm"][:], rtol=1e-13, atol=0)
assert f.attrs["profile"] == "chainsim101" and f.attrs["end"] == "stopped", dict(f.attrs)
assert f["final_state"].shape == (4 * 101,)
print("read", len(rows), "rows")
)";
  // The data and records paths become sys.argv[1] and sys.argv[2] of the script.
  const ProcessResult python = RunProcess({PYTHON3_WITH_H5PY, "-c", script, data, records});
  EXPECT_EQ(python.status, 0) << python.err;
  // chainsim101 refreshes with K = 50, as AKilledRunLeavesAValidFile assumes, so 700 steps give
  // rows at 0 and 100 through 650: 13 rows.
  EXPECT_EQ(python.out, "read 13 rows\n");
}

// With refreshEvery 10, refresh r > 0 is at 10(r + 1); 1000 steps give indexes 0 to 98, the last
// at step 990.
TEST(DataFile, KeepsEveryMthRefreshAndAlwaysTheLast) {
  // refreshEvery 10 and 1000 steps: 99 refreshes, at steps 0, 20, 30, ..., 990.
  const struct {
    int every;
    std::vector<size_t> kept;  // indexes of the refreshes the file keeps
  } cases[] = {
      {1, {}},  // all
      {98, {0, 98}},
      {5, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 98}},
      {200, {0, 98}},
  };
  // Every 98 and every 200 both keep only the first and last refreshes; every 5 keeps multiples of
  // 5 up to 95 and adds 98 because it is the last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.every);
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    const ProcessResult run = RunProcess(RunArgs(
        {"chainsim171", "--steps", "1000", "--set", "refreshEvery=10", "--output", data, "--every",
         std::to_string(c.every), "--records", folder.File("records.csv"), "--diagnostics"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const RecordsTable records = ReadRecordsTable(folder.File("records.csv"));
    ASSERT_EQ(records.rows.size(), 99u);
    std::vector<size_t> kept = c.kept;
    // An empty list stands for all 99 indexes, so every 1 must reproduce the records file.
    if (kept.empty()) {
      for (size_t i = 0; i < 99; ++i) kept.push_back(i);
    }
    ASSERT_EQ(RowCount(data), kept.size());
    // The rows, the diagnostics of the last one included, are those of the
    // refreshes they keep.
    for (const std::string name : {"step", "t", "norm", "X", "P", "E_hop", "E_osc", "E"}) {
      const std::vector<double> all = records.Column(name);
      std::vector<double> want;
      for (size_t i : kept) want.push_back(all[i]);
      EXPECT_EQ(ReadDataColumn(data, name).values, want) << name;
    }
    const DatasetValues probability = ReadDataColumn(data, "probability");
    double lastSum = 0;
    // The last kept row's probabilities must sum to the last record's norm, which only holds if
    // the last refresh is always kept.
    for (size_t n = 0; n < 171; ++n) lastSum += probability.values[(kept.size() - 1) * 171 + n];
    EXPECT_EQ(lastSum, records.Column("norm").back());
  }
}

// The same model runs twice, with no data output and with every output on, and the results must
// match to the bit.
TEST(DataFile, NeverChangesABitOfTheRun) {
  TempFolder folder;
  const std::vector<std::string> model = {"chainsim101", "--steps", "1500",
                                          "--set",       "N=40",    "--set",
                                          "delta=0.013", "--set",   "etaII0=0.2"};
  std::vector<std::string> plain = RunArgs(model);
  plain.insert(plain.end(),
               {"--state-out", folder.File("plain.state"), "--records", folder.File("plain.csv")});
  std::vector<std::string> full = RunArgs(model);
  full.insert(full.end(), {"--state-out", folder.File("full.state"), "--records",
                           folder.File("full.csv"), "--diagnostics", "--output",
                           folder.File("run.h5"), "--fields", "all", "--every", "2"});
  const ProcessResult plainRun = RunProcess(plain);
  const ProcessResult fullRun = RunProcess(full);
  ASSERT_EQ(plainRun.status, 0) << plainRun.err;
  ASSERT_EQ(fullRun.status, 0) << fullRun.err;

  // The state files are compared byte for byte, not as numbers.
  EXPECT_EQ(ReadFile(folder.File("full.state")), ReadFile(folder.File("plain.state")));
  EXPECT_EQ(fullRun.out, plainRun.out);
  const RecordsTable plainRecords = ReadRecordsTable(folder.File("plain.csv"));
  const RecordsTable fullRecords = ReadRecordsTable(folder.File("full.csv"));
  // 1500 steps with K = 50 give rows at 0 and 100 through 1450: 1 + 28 = 29.
  ASSERT_EQ(plainRecords.rows.size(), 29u);
  for (const std::string name : {"step", "t", "norm"}) {
    EXPECT_EQ(fullRecords.Column(name), plainRecords.Column(name)) << name;
  }
}

/// The filters of a dataset, in the order they are applied when writing.
std::vector<H5Z_filter_t> FiltersOf(const std::string& path, const std::string& name) {
  // Opens the file read-only and asks the dataset's creation properties for its filter pipeline.
  H5::H5File file(path, H5F_ACC_RDONLY);
  const H5::DSetCreatPropList properties = file.openDataSet(name).getCreatePlist();
  std::vector<H5Z_filter_t> filters;
  for (int i = 0; i < properties.getNfilters(); ++i) {
    // count is both the capacity of values on entry and the number of parameters the filter has on
    // return; the name buffer's size is passed so it is never overrun.
    unsigned int flags = 0, values[8] = {};
    size_t count = 8;
    char filterName[64];
    unsigned int config = 0;
    // getFilter returns the filter's identifier, so the result can be compared with
    // H5Z_FILTER_SHUFFLE and H5Z_FILTER_DEFLATE.
    filters.push_back(
        properties.getFilter(i, flags, count, values, sizeof filterName, filterName, config));
  }
  return filters;
}

TEST(DataFile, RowsShuffledAndDeflatedReadBackAsTheSameBits) {
  TempFolder folder;
  const std::vector<std::string> model = {"chainsim101", "--steps", "3000", "--fields", "all"};
  const std::string none = folder.File("none.h5"), deflated = folder.File("deflated.h5");
  std::vector<std::string> plain = RunArgs(model);
  plain.insert(plain.end(), {"--output", none, "--compress", "none"});
  std::vector<std::string> compressed = RunArgs(model);
  compressed.insert(compressed.end(), {"--output", deflated, "--compress", "1"});
  ASSERT_EQ(RunProcess(plain).status, 0);
  ASSERT_EQ(RunProcess(compressed).status, 0);

  std::vector<std::string> datasets = RowDatasets;
  datasets.insert(datasets.end(), {"re", "im", "displacement", "velocity"});
  for (const std::string& name : datasets) {
    SCOPED_TRACE(name);
    // With --compress none a dataset has no filters at all.
    EXPECT_EQ(FiltersOf(none, name), std::vector<H5Z_filter_t>{});
    // Shuffle first, then deflate: byte shuffling groups like bytes of the doubles before the
    // compressor sees them.
    EXPECT_EQ(FiltersOf(deflated, name),
              (std::vector<H5Z_filter_t>{H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE}));
    const DatasetValues a = ReadDataColumn(none, name), b = ReadDataColumn(deflated, name);
    ASSERT_EQ(a.values.size(), b.values.size());
    // Compression must be lossless: the decoded values are compared bit for bit.
    EXPECT_EQ(std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)), 0);
  }
  // The compressed file must also be smaller.
  EXPECT_LT(std::filesystem::file_size(deflated), std::filesystem::file_size(none));
  // h5py reads them with the filters HDF5 itself has, no plugin.
  const ProcessResult python =
      RunProcess({PYTHON3_WITH_H5PY, "-c",
                  "import sys, h5py, numpy\n"
                  "a, b = h5py.File(sys.argv[1], 'r'), h5py.File(sys.argv[2], 'r')\n"
                  "assert b['velocity'].compression == 'gzip' and b['velocity'].shuffle\n"
                  "assert all(numpy.array_equal(a[n][:], b[n][:]) for n in ('displacement', "
                  "'probability', 'E'))\n",
                  none, deflated});
  EXPECT_EQ(python.status, 0) << python.err;
}

TEST(DataFile, AStoppedRunKeepsEveryRefreshUntilTheStop) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ChildProcess child(RunArgs({"chainsim101", "--output", data, "--records", folder.File("r.csv")}));
  // Polls until the records file has content, so the interrupt lands after the first refreshes are
  // written.
  ASSERT_TRUE(WaitUntil([&] { return HasContent(folder.File("r.csv")); }, 120s))
      << "no records written within 120 s: " << child.Stderr();
  child.Signal(SIGINT);
  // 130 is 128 plus SIGINT's number 2, the status expected for a run interrupted this way.
  ASSERT_EQ(child.Wait(), 130) << child.Stderr();

  const RecordsTable records = ReadRecordsTable(folder.File("r.csv"));
  ASSERT_GT(records.rows.size(), 10u);
  // Every refresh in the records is also a row in the data file, so nothing written before the
  // stop is lost.
  EXPECT_EQ(RowCount(data), records.rows.size());
  EXPECT_EQ(ReadDataColumn(data, "step").values, records.Column("step"));
  EXPECT_EQ(ReadDataColumn(data, "norm").values, records.Column("norm"));
  EXPECT_EQ(ReadTextAttribute(data, "end"), "stopped");
  // An interrupted run still writes its final state.
  EXPECT_TRUE(HasDataset(data, "final_state"));
}

TEST(DataFile, ACutOffRunEndsWithTheCutOffRow) {
  // A step this long makes the norm grow until a refresh cuts the run off.
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const ProcessResult run =
      RunProcess(RunArgs({"chainsim71", "--set", "h=1.8", "--set", "refreshEvery=1", "--output",
                          data, "--every", "5", "--records", folder.File("r.csv")}));
  // Status 3 marks a run the norm cut off, as distinct from 0, 1 and 2.
  ASSERT_EQ(run.status, 3) << run.err;
  const RecordsTable records = ReadRecordsTable(folder.File("r.csv"));
  ASSERT_GT(records.rows.size(), 6u);
  const DatasetValues norm = ReadDataColumn(data, "norm");
  // With R records and every 5, indexes 0, 5, 10, ... are kept, plus the last one when it is not a
  // multiple of 5: R = 23 gives 5 + 1 = 6 rows, R = 21 gives 5.
  ASSERT_EQ(RowCount(data),
            (records.rows.size() - 1) / 5 + 1 + ((records.rows.size() - 1) % 5 != 0));
  EXPECT_EQ(ReadDataColumn(data, "step").values.back(), records.Column("step").back());
  // The test takes 1.02 as the cut-off line: only the last row may be above it.
  EXPECT_GT(norm.values.back(), 1.02);
  for (size_t i = 0; i + 1 < norm.values.size(); ++i) EXPECT_LE(norm.values[i], 1.02);
  EXPECT_EQ(ReadTextAttribute(data, "end"), "cut-off");
}

TEST(DataFile, AKilledRunLeavesAValidFile) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ChildProcess child(RunArgs({"chainsim101", "--output", data}));
  // Killed between flushes, once one has put rows in the file.
  ASSERT_TRUE(WaitUntil([&] { return ReadableRows(data) > 0; }, 120s))
      << "no rows flushed to the data file within 120 s: " << child.Stderr();
  child.Signal(SIGKILL);
  // SIGKILL cannot be caught, so the file is left exactly as the last flush made it.
  ASSERT_EQ(child.Wait(), 128 + SIGKILL);

  const size_t rows = RowCount(data);
  ASSERT_GT(rows, 0u);
  const std::vector<double> steps = ReadDataColumn(data, "step").values;
  // Rows are whole refreshes in order: with K = 50, steps 0, 100, 150, ...
  for (size_t i = 0; i < rows; ++i) EXPECT_EQ(steps[i], RefreshStep(i, 50)) << i;
  const std::vector<double> norm = ReadDataColumn(data, "norm").values;
  EXPECT_NEAR(norm.back(), 1.0, 1e-6);
  // No end was written, so the file still says running.
  EXPECT_EQ(ReadTextAttribute(data, "end"), "running");
}

TEST(DataFile, AFailedWriteEndsTheRunAndKeepsTheFlushedRows) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::vector<std::string> args =
      RunArgs({"chainsim71", "--set", "refreshEvery=1", "--fields", "all", "--output", data});
  // The file may not grow beyond 3 MB: a full disk, as far as the run can tell.
  ChildProcess child(args, {}, [] {
    // 3 << 20 is 3145728 bytes; with SIGXFSZ ignored, a write past the limit fails with an error
    // instead of ending the process by signal.
    const rlimit limit = {3 << 20, 3 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  });
  const int status = child.Wait();
  // Subtracting 128 turns the status into the signal's number for the message.
  ASSERT_FALSE(child.EndedBySignal()) << "ended by signal " << status - 128;
  EXPECT_EQ(status, 1);
  const std::string error = child.Stderr();
  // The one error line names the data file, and the 1 status separates a write failure from
  // refused input (2) and a cut-off (3).
  EXPECT_EQ(error.rfind("chainsim: error: cannot write " + data + ": ", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

  const size_t rows = RowCount(data);
  ASSERT_GT(rows, 10u);
  const std::vector<double> steps = ReadDataColumn(data, "step").values;
  // With refreshEvery 1, RefreshStep gives steps 0, 2, 3, 4, ...: the flushed rows have no gap.
  for (size_t i = 0; i < rows; ++i) EXPECT_EQ(steps[i], RefreshStep(i, 1)) << i;
  // The field datasets must have as many rows as the row datasets, so a flush never leaves them
  // out of step.
  EXPECT_EQ(ReadDataColumn(data, "velocity").shape.at(0), rows);
}

TEST(DataFile, BadInputIsRefusedBeforeAnyFileIsCreated) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::string records = folder.File("r.csv");
  const std::vector<std::vector<std::string>> cases = {
      {"--output", data, "--fields", "phase"},
      {"--output", data, "--every", "0"},
      {"--output", data, "--every", "-3", "--records", records},
      {"--output", folder.File("missing/run.h5"), "--records", records},
      {"--output", folder.path(), "--records", records},
      {"--every", "2"},
      {"--fields", "all"},
      {"--diagnostics", "--output", data},
      {"--output", data, "--compress", "0"},
      {"--output", data, "--compress", "10"},
      {"--output", data, "--compress", "gzip"},
      {"--compress", "1"},
  };
  // Each case adds one mistake to a run that would otherwise succeed, and must be refused with
  // status 2.
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> args =
        RunArgs({"chainsim71", "--steps", "10", "--state-out", folder.File("state")});
    args.insert(args.end(), options.begin(), options.end());
    // Only the last argument is shown in a failure, e.g. "phase" or "gzip", which is enough to
    // tell the cases apart.
    SCOPED_TRACE(args.back());
    const ProcessResult run = RunProcess(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("chainsim: error: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Keeps the message short enough to read at a glance.
    EXPECT_LT(run.err.size(), 160u) << "a limit is told in the digits people read: " << run.err;
    EXPECT_EQ(run.out, "");
    // The folder must stay empty: not even the --state-out file or the missing subfolder may be
    // created before input is refused.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{});
  }
}
