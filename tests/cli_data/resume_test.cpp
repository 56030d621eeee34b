// A run stopped, killed or cut short by --steps and continued with --resume
// ends in the file an uninterrupted run writes, every dataset and attribute
// bit for bit but the two that count the resumptions; files that cannot be
// continued are refused and left as they were.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// Compares two data files with h5py, as a reader of them would: the same
/// datasets with the same shapes, types and bytes, the same attributes on
/// every object with the same bytes, but for what records the resumptions.
/// Prints "same", or what differs.
constexpr const char* CompareFiles = R"(
import sys, h5py, numpy as np
a, b = h5py.File(sys.argv[1], "r"), h5py.File(sys.argv[2], "r")
counts = {"resumptions", "resumedAt"}
out = []
def attrs(x, y, where, skip=()):
    if set(x.attrs) - set(skip) != set(y.attrs) - set(skip):
        out.append(f"attributes of {where}: {sorted(set(x.attrs) ^ set(y.attrs))}")
    for n in set(x.attrs) & set(y.attrs) - set(skip):
        u, v = np.asarray(x.attrs[n]), np.asarray(y.attrs[n])
        if u.dtype != v.dtype or u.tobytes() != v.tobytes():
            out.append(f"attribute {n} of {where}: {x.attrs[n]!r} against {y.attrs[n]!r}")
attrs(a, b, "/", counts)
if set(a) != set(b):
    out.append(f"datasets: {sorted(set(a) ^ set(b))}")
for k in sorted(set(a) & set(b)):
    u, v = a[k][()], b[k][()]
    if u.shape != v.shape or u.dtype != v.dtype or u.tobytes() != v.tobytes():
        out.append(f"dataset {k}: {u.shape} against {v.shape}")
    attrs(a[k], b[k], k)
print("\n".join(out) if out else "same")
)";

std::string Compare(const std::string& expected, const std::string& actual) {
  const ProcessResult python =
      RunProcess({PYTHON3_WITH_H5PY, "-c", CompareFiles, expected, actual});
  return python.status == 0 ? python.out : "h5py failed: " + python.err;
}

/// A run far longer than any test waits for, every row with the whole
/// state, one refresh in three kept (so that runs end on refreshes not kept
/// too); the double run refreshes less often, for as few rows. The tests
/// end such runs with a signal or --steps, so that they take as long as the
/// build's speed needs (a sanitized build is twenty times slower).
std::vector<std::string> RunArgs(const std::string& output, const std::string& precision,
                                 const std::string& maxT = "1000000") {
  return {Chainsim,
          "run",
          "chainsim71",
          "--set",
          "Max_t=" + maxT,
          "--set",
          precision == "exact" ? "refreshEvery=100" : "refreshEvery=2000",
          "--precision",
          precision,
          "--every",
          "3",
          "--fields",
          "all",
          "--quiet",
          "--output",
          output};
}

std::vector<std::string> Resume(const std::string& file) {
  return {Chainsim, "run", "--resume", file, "--quiet"};
}

std::vector<std::string> WithSteps(std::vector<std::string> argv, int64_t steps) {
  argv.insert(argv.end(), {"--steps", std::to_string(steps)});
  return argv;
}

/// How often a test reads a file a run is writing. Reads without the lock
/// may meet a flush half done; the sanitized build once reported 208 bytes
/// that the HDF5 library allocated and never freed in this test's process,
/// and not again in the next runs: so no more reads than needed.
constexpr std::chrono::milliseconds ReadEvery = 100ms;

/// Starts the run into `path` and waits until its file holds rows.
std::unique_ptr<ChildProcess> StartRun(const std::string& path,
                                       const std::vector<std::string>& argv) {
  auto child = std::make_unique<ChildProcess>(argv);
  EXPECT_TRUE(WaitUntil([&] { return ReadableRows(path) > 30; }, 120s, ReadEvery))
      << "no rows in " << path << ": " << child->Stderr();
  return child;
}

/// The steps the checkpoint of a data file stands after.
int64_t CheckpointSteps(const std::string& path) {
  int64_t steps = -1;
  H5::H5File(path, H5F_ACC_RDONLY)
      .openDataSet("checkpoint")
      .openAttribute("steps")
      .read(H5::PredType::NATIVE_INT64, &steps);
  return steps;
}

/// Continues the run in `cut` to `steps` steps in all, runs the same run
/// into `whole` uninterrupted, and compares the two files.
void FinishAndCompare(const std::string& cut, const std::string& whole,
                      const std::string& precision, int64_t steps) {
  const ProcessResult resumed = RunProcess(WithSteps(Resume(cut), steps));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("steps=" + std::to_string(steps) + " "), std::string::npos)
      << resumed.out;
  const ProcessResult uninterrupted = RunProcess(WithSteps(RunArgs(whole, precision), steps));
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  EXPECT_EQ(Compare(whole, cut), "same\n");
}

const char* const Precisions[] = {"exact", "double"};

}  // namespace

TEST(Resume, AStoppedRunContinuedEndsInTheUninterruptedFile) {
  for (const std::string precision : Precisions) {
    SCOPED_TRACE(precision);
    TempFolder folder;
    const std::string whole = folder.File("whole.h5"), cut = folder.File("cut.h5");
    auto child = StartRun(cut, RunArgs(cut, precision));
    child->Signal(SIGTERM);
    ASSERT_EQ(child->Wait(), 143) << child->Stderr();
    ASSERT_EQ(ReadTextAttribute(cut, "end"), "stopped");

    // The stopped run's own end is its checkpoint; it goes on past it.
    const int64_t stoppedAt = ReadIntAttribute(cut, "steps");
    ASSERT_EQ(CheckpointSteps(cut), stoppedAt);
    FinishAndCompare(cut, whole, precision, stoppedAt + 12345);
    EXPECT_EQ(ReadIntAttribute(cut, "resumptions"), 1);
  }
}

TEST(Resume, AKilledRunContinuesFromItsCheckpointAlsoTwice) {
  for (const std::string precision : Precisions) {
    SCOPED_TRACE(precision);
    TempFolder folder;
    const std::string whole = folder.File("whole.h5"), cut = folder.File("cut.h5");

    // Killed: the file has what its last flush wrote, end = running.
    auto child = StartRun(cut, RunArgs(cut, precision));
    child->Signal(SIGKILL);
    child->Wait();
    ASSERT_TRUE(child->EndedBySignal());
    ASSERT_EQ(ReadTextAttribute(cut, "end"), "running");
    const uint64_t rowsLeft = ReadableRows(cut);

    // Resumed and killed again, then resumed past where it was killed.
    auto again = StartRun(cut, Resume(cut));
    ASSERT_TRUE(WaitUntil([&] { return ReadableRows(cut) > rowsLeft + 30; }, 120s, ReadEvery));
    again->Signal(SIGKILL);
    again->Wait();
    ASSERT_TRUE(again->EndedBySignal());
    FinishAndCompare(cut, whole, precision, CheckpointSteps(cut) + 12345);
    EXPECT_EQ(ReadIntAttribute(cut, "resumptions"), 2);
  }
}

TEST(Resume, ARunStoppedByAnOlderBuildGoesOnToTheUninterruptedRun) {
  // Its checkpoint's digest covers the values alone, as older builds wrote
  // it; the run it holds is RunArgs' double run without --fields all.
  TempFolder folder;
  const std::string older = folder.File("older.h5"), whole = folder.File("whole.h5");
  std::filesystem::copy_file(
      CHAINSIM_REFERENCE_DIR "/chainsim71.double.6001.stopped-by-an-older-build.h5", older);
  const ProcessResult resumed = RunProcess(WithSteps(Resume(older), 12345));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // The kept file's run, whose Max_t it records; --steps ends it.
  const ProcessResult uninterrupted = RunProcess(
      {Chainsim, "run", "chainsim71", "--set", "Max_t=1000000", "--set", "refreshEvery=2000",
       "--precision", "double", "--every", "3", "--quiet", "--steps", "12345", "--output", whole});
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  // Every dataset both files keep holds the same bits (the older file lacks
  // what later builds added, such as the site energies).
  constexpr const char* CompareShared = R"(
import sys, h5py
a, b = h5py.File(sys.argv[1], "r"), h5py.File(sys.argv[2], "r")
shared = sorted(set(a) & set(b))
differ = [k for k in shared if a[k][()].tobytes() != b[k][()].tobytes()]
print("differ:", differ, "shared:", shared)
)";
  const ProcessResult compared = RunProcess({PYTHON3_WITH_H5PY, "-c", CompareShared, whole, older});
  EXPECT_EQ(compared.out.rfind("differ: [] ", 0), 0u) << compared.out << compared.err;
  EXPECT_NE(compared.out.find("'final_state'"), std::string::npos) << compared.out;
  // It was begun before msd was kept: it goes on without it.
  EXPECT_FALSE(HasDataset(older, "msd"));
  EXPECT_TRUE(HasDataset(whole, "msd"));
}

TEST(Resume, ARingsCentreIsFollowedAcrossTheSeamAlsoWhenContinued) {
  // A packet at 1.6 sites per unit time from site 10 of a ring of 71 goes
  // across the seam near t = 6 and on to about site -54; cut before the
  // seam and twice after it, the continued file is the whole run's.
  const auto run = [](const std::string& output) {
    return std::vector<std::string>{Chainsim,
                                    "run",
                                    "chainsim71",
                                    "--precision",
                                    "double",
                                    "--set",
                                    "Max_t=40",
                                    "--set",
                                    "kappa=0",
                                    "--set",
                                    "ends=periodic",
                                    "--set",
                                    "refreshEvery=10",
                                    "--every",
                                    "3",
                                    "--initial",
                                    "gaussian:10:5:1.5707963267948966",
                                    "--quiet",
                                    "--output",
                                    output};
  };
  TempFolder folder;
  const std::string whole = folder.File("whole.h5");
  ASSERT_EQ(RunProcess(run(whole)).status, 0);
  const std::vector<double> X = ReadDataColumn(whole, "X").values;
  const std::vector<double> msd = ReadDataColumn(whole, "msd").values;
  ASSERT_GT(X.size(), 100u);
  for (size_t row = 1; row < X.size(); ++row) {
    EXPECT_LT(std::abs(X[row] - X[row - 1]), 1.0) << "row " << row;
  }
  EXPECT_NEAR(X.back() - X.front(), -1.6 * 39.99, 1.0) << "unwrapped, not back on the ring";
  EXPECT_NEAR(std::sqrt(msd.back()), 1.6 * 39.99, 1.0);
  for (const int steps : {502, 2521, 3181}) {
    SCOPED_TRACE(steps);
    const std::string cut = folder.File("cut" + std::to_string(steps) + ".h5");
    std::vector<std::string> first = run(cut);
    first.insert(first.end(), {"--steps", std::to_string(steps)});
    ASSERT_EQ(RunProcess(first).status, 0);
    const ProcessResult resumed = RunProcess(Resume(cut));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Compare(whole, cut), "same\n");
  }
}

TEST(Resume, ABathsRunStoppedBeforeItsSchemeWasRecordedGoesOnInTheFirstOrderScheme) {
  // Written by the build before the second-order scheme, whose files hold
  // no bathScheme and whose checkpoint digest covers sixteen parameters:
  //   chainsim run chainsim71 --precision double --set temperature=0.05
  //     --set seed=7 --set Max_t=1000000 --set refreshEvery=2000
  //     --steps 6001 --output FILE
  TempFolder folder;
  const std::string older = folder.File("older.h5"), whole = folder.File("whole.h5");
  std::filesystem::copy_file(CHAINSIM_REFERENCE_DIR
                             "/chainsim71.double.bath.6001.stopped-before-the-bath-scheme.h5",
                             older);
  const ProcessResult resumed = RunProcess(WithSteps(Resume(older), 12345));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Max_t is the older file's, which its checkpoint covers; --steps ends
  // every run here, so its length is the comparison's, not the physics'.
  const auto run = [&](const std::string& output, const char* scheme) {
    std::vector<std::string> args = {Chainsim,  "run",     "chainsim71", "--precision", "double",
                                     "--quiet", "--steps", "12345",      "--output",    output};
    for (const char* setting :
         {"temperature=0.05", "seed=7", "Max_t=1000000", "refreshEvery=2000", scheme}) {
      args.insert(args.end(), {"--set", setting});
    }
    return RunProcess(args).status;
  };
  ASSERT_EQ(run(whole, "bathScheme=first-order"), 0);
  const std::vector<double> continued = ReadDataColumn(older, "final_state").values;
  EXPECT_EQ(continued, ReadDataColumn(whole, "final_state").values);
  ASSERT_EQ(run(folder.File("second.h5"), "bathScheme=second-order"), 0);
  EXPECT_NE(continued, ReadDataColumn(folder.File("second.h5"), "final_state").values);
}

TEST(Resume, RunsCutShortByStepsContinueWithTheRefreshesOfTheWholeRun) {
  // chainsim71 with Max_t 60 and refreshEvery 10 refreshes after steps 0,
  // 20, 30, ..., 5990 and keeps one refresh in three (0, 40, 70, ...): cut
  // on a refresh kept, on one not kept (the file then ends on that
  // refresh's row), between refreshes, and one step before the end.
  const struct {
    const char* name;
    std::vector<int> steps;  // where the pieces but the last end
  } cases[] = {
      {"before the first step", {0}},
      {"on the first refresh", {1}},
      {"on a refresh not kept", {21}},
      {"on a refresh kept", {41}},
      {"between refreshes, then on one not kept", {47, 61}},
      {"in four pieces", {1000, 2500, 4000}},
      {"one step before the end", {5997}},
  };
  const auto run = [](const std::string& output, const std::string& precision) {
    std::vector<std::string> argv = RunArgs(output, precision, "60");
    argv.insert(argv.end(), {"--set", "refreshEvery=10"});
    return argv;
  };
  for (const std::string precision : Precisions) {
    TempFolder folder;
    const std::string whole = folder.File("whole.h5"), cut = folder.File("cut.h5");
    ASSERT_EQ(RunProcess(run(whole, precision)).status, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(precision + ", " + c.name);
      std::vector<std::string> first = run(cut, precision);
      first.insert(first.end(), {"--steps", std::to_string(c.steps[0])});
      ASSERT_EQ(RunProcess(first).status, 0);
      for (size_t piece = 1; piece <= c.steps.size(); ++piece) {
        std::vector<std::string> next = Resume(cut);
        if (piece < c.steps.size())
          next.insert(next.end(), {"--steps", std::to_string(c.steps[piece])});
        const ProcessResult resumed = RunProcess(next);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
      }
      EXPECT_EQ(Compare(whole, cut), "same\n");
    }
  }
}

namespace {

/// Rewrites the first value of a copy of the checkpoint, as a damage or a
/// kill in the middle of its write would, without its digest.
void DamageCheckpoint(const std::string& path, const char* copy) {
  H5::H5File file(path, H5F_ACC_RDWR);
  H5::DataSet set = file.openDataSet(copy);
  std::vector<double> state(set.getSpace().getSimpleExtentNpoints());
  set.read(state.data(), H5::PredType::NATIVE_DOUBLE);
  state[0] += 1e-9;
  set.write(state.data(), H5::PredType::NATIVE_DOUBLE);
}

void DamageBothCheckpoints(const std::string& path) {
  DamageCheckpoint(path, "checkpoint");
  DamageCheckpoint(path, "checkpoint_spare");
}

void SetTextAttribute(const std::string& path, const char* name, const std::string& value) {
  H5::H5File file(path, H5F_ACC_RDWR);
  H5::Group root = file.openGroup("/");
  root.removeAttr(name);
  const H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
  root.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, value);
}

}  // namespace

TEST(Resume, RefusesWhatCannotBeContinuedAndLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string stopped = folder.File("stopped.h5");
  const auto make = [&](const std::string& path, std::vector<std::string> extra) {
    std::vector<std::string> argv = {Chainsim,   "run",     "chainsim71", "--set",
                                     "Max_t=30", "--quiet", "--output",   path};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv);
  };
  ASSERT_EQ(make(stopped, {"--steps", "500"}).status, 0);
  const struct {
    const char* name;
    std::vector<std::string> options;               // after run --resume FILE
    std::function<void(const std::string&)> spoil;  // of a copy of the stopped run
    std::string message;
  } cases[] = {
      {"a completed run", {}, [&](const std::string& p) { make(p, {}); }, "the run has completed"},
      {"a run cut off by its norm",
       {},
       [&](const std::string& p) {
         // h = 1.8 is unstable: the norm cuts the run off within a few steps.
         make(p, {"--set", "Max_t=5000", "--set", "h=1.8", "--set", "refreshEvery=1"});
       },
       "cut off by its norm"},
      {"another version",
       {},
       [](const std::string& p) { SetTextAttribute(p, "version", "0.1"); },
       "written by chainsim 0.1"},
      {"both copies of the checkpoint damaged",
       {},
       DamageBothCheckpoints,
       "checkpoint: it is damaged"},
      {"on-site energies of another number of sites",
       {},
       [](const std::string& p) {
         H5::H5File file(p, H5F_ACC_RDWR);
         file.unlink("site_energies");
         const hsize_t sites = 5;
         const std::vector<double> energies(sites, 0.5);
         file.createDataSet("site_energies", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &sites))
             .write(energies.data(), H5::PredType::NATIVE_DOUBLE);
       },
       "dataset site_energies is 5, not 71"},
      {"an unknown precision",
       {},
       [](const std::string& p) { SetTextAttribute(p, "precision", "half"); },
       "attribute precision"},
      {"not a data file",
       {},
       [](const std::string& p) { std::ofstream(p) << "t,norm\n"; },
       "not a data file"},
      {"another precision asked for",
       {"--precision", "double"},
       nullptr,
       "the run is in exact arithmetic, not double"},
      {"a parameter", {"--set", "eta=1"}, nullptr, "--set cannot be given"},
      {"a profile", {}, nullptr, ""},  // given before --resume, below
      {"an output", {"--output", "other.h5"}, nullptr, "--output cannot be given"},
      {"steps already made", {"--steps", "400"}, nullptr, "the run has made 500 steps already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = folder.File("copy.h5");
    std::filesystem::copy_file(stopped, copy, std::filesystem::copy_options::overwrite_existing);
    if (c.spoil) c.spoil(copy);
    const std::string before = ReadFile(copy);
    std::vector<std::string> argv = {Chainsim, "run", "--resume", copy};
    if (std::string(c.name) == "a profile") argv.insert(argv.begin() + 2, "chainsim71");
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const ProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.message.empty() ? "PROFILE cannot be given" : c.message),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(copy), before) << "the refused run changed the file";
  }
  const ProcessResult missing = RunProcess({Chainsim, "run", "--resume", folder.File("none.h5")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such data file"), std::string::npos) << missing.err;
}

TEST(Resume, EitherCopyOfTheCheckpointAloneContinuesTheRun) {
  // What a kill leaves when it lands while one copy is being written: the
  // other copy is whole, and the run goes on to the uninterrupted file.
  for (const char* damaged : {"checkpoint", "checkpoint_spare"}) {
    SCOPED_TRACE(damaged);
    TempFolder folder;
    const std::string cut = folder.File("cut.h5"), whole = folder.File("whole.h5");
    const ProcessResult stopped = RunProcess(WithSteps(RunArgs(cut, "double"), 4321));
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    DamageCheckpoint(cut, damaged);
    FinishAndCompare(cut, whole, "double", 12345);
  }
}

TEST(Resume, RefusesAFileARunIsWriting) {
  TempFolder folder;
  const std::string path = folder.File("running.h5");
  auto child = StartRun(path, RunArgs(path, "exact"));
  const ProcessResult result = RunProcess(Resume(path));
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("unable to lock file"), std::string::npos) << result.err;
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(), 143);
}
