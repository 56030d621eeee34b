// Files that are not what they claim, given to the readers of continued
// runs, sweeps and initial states: a FIFO, a huge sparse file, datasets of
// absurd shapes, edited settings, a point file of another point. Each is
// refused or made a gap with its reason, in time and without changing the
// file; a point's finished run is never thrown away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The path of the chainsim binary under test, given when the test is compiled.
const std::string Chainsim = CHAINSIM_BIN;
// The longest any child in these cases may take. A child that waits on a FIFO or reads without end
// runs into this limit.
constexpr auto CaseDeadline = 30s;
// Extra environment for children started through RunWithin and the oversized-plan case.
const std::vector<std::string> ShortReads = {"CHAINSIM_READ_SECONDS=5"};

// A case counts only if the child ended by itself within CaseDeadline, not by a signal.
ProcessResult RunWithin(const std::vector<std::string>& argv) {
  ChildProcess child(argv, ShortReads);
  const int status = child.Wait(CaseDeadline);
  EXPECT_FALSE(child.EndedBySignal()) << child.Stderr();
  return {status, child.Stdout(), child.Stderr()};
}

/// Opens the file for writing for one edit.
void Edit(const std::string& path, const std::function<void(hid_t)>& change) {
  // If the open fails, the ASSERT returns from Edit, so change never runs on an invalid handle.
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0) << path;
  change(file);
  H5Fclose(file);
}

void SetScalar(hid_t object, const char* name, hid_t type, const void* value) {
  // An existing attribute is deleted first, because H5Acreate2 refuses a name that is already in
  // use.
  if (H5Aexists(object, name) > 0) H5Adelete(object, name);
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  EXPECT_GE(H5Awrite(attribute, type, value), 0) << name;
  H5Aclose(attribute);
  H5Sclose(space);
}

// The type is a variable-length C string, so the value to write is the address of the char
// pointer, not the characters.
void SetText(hid_t object, const char* name, const char* text) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  SetScalar(object, name, type, &text);
  H5Tclose(type);
}

/// Replaces a dataset by an empty one of these extents that takes no room.
void ReplaceDataset(hid_t file, const char* name, const std::vector<hsize_t>& extents) {
  // The old link is removed so that the name can be created again with a new shape.
  H5Ldelete(file, name, H5P_DEFAULT);
  // Passing no maximum dimensions makes the current extents the maximum, so the new dataset can
  // never grow.
  const hid_t space = H5Screate_simple(static_cast<int>(extents.size()), extents.data(), nullptr);
  const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
  std::vector<hsize_t> chunk(extents.size(), 1);
  H5Pset_chunk(properties, static_cast<int>(chunk.size()), chunk.data());
  // Chunks of one element, allocated late and never written: even 1 x 300000000 takes no space in
  // the file.
  H5Pset_alloc_time(properties, H5D_ALLOC_TIME_LATE);
  const hid_t set =
      H5Dcreate2(file, name, H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, properties, H5P_DEFAULT);
  EXPECT_GE(set, 0) << name;
  H5Dclose(set);
  H5Pclose(properties);
  H5Sclose(space);
}

/// A stopped run of chainsim71 with eta = `eta` to t = 3, after 150 steps.
void StoppedRun(const std::string& path, const std::string& eta) {
  // Writes an HDF5 file of a run given a step limit of 150, with double precision so that resume
  // cases start from a known setup.
  const ProcessResult part =
      RunProcess({Chainsim, "run", "chainsim71", "--set", "Max_t=3", "--set", "eta=" + eta,
                  "--precision", "double", "--steps", "150", "--output", path, "--quiet"});
  ASSERT_EQ(part.status, 0) << part.err;
}

std::string PointFile(const std::string& sweep, int point, const char* suffix = ".h5") {
  char name[40];
  // Six-digit, zero-padded point index: PointFile(s, 7, ".lock") gives s + "/points/000007.lock".
  std::snprintf(name, sizeof name, "/points/%06d%s", point, suffix);
  return sweep + name;
}

/// A planned sweep of chainsim71 to t = 3 over two values of eta.
std::string TwoPointSweep(const TempFolder& folder) {
  // Point 0 has eta = 0.8 and point 1 has eta = 1.2, as the checks on eta further down confirm.
  const std::string sweep = folder.File("sweep");
  const ProcessResult plan = RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary",
                                         "eta=0.8,1.2", "--set", "Max_t=3", "--out", sweep});
  EXPECT_EQ(plan.status, 0) << plan.err;
  return sweep;
}

/// The summary.csv line of point 0.
std::string FirstRow(const std::string& sweep) {
  const std::string csv = ReadFile(sweep + "/summary.csv");
  // Skips the header line. If there is no newline after point 0's line, substr takes the rest of
  // the file.
  const size_t start = csv.find('\n') + 1;
  return csv.substr(start, csv.find('\n', start) - start);
}

}  // namespace

// Each case edits a fresh copy of the same stopped run, resumes it, and expects exit 2 with the
// given text in stderr and the file unchanged byte for byte.
TEST(HostileFiles, ResumeRefusesEditedOrMalformedFilesAndLeavesThemAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(hid_t)> edit;
    const char* said;
  } const cases[] = {
      {"a text resumptions", [](hid_t f) { SetText(f, "resumptions", "twice"); },
       "attribute resumptions is a string"},
      {"every of 1e10",
       [](hid_t f) {
         // This value is above the int32 limit of 2147483647 quoted in the expected message.
         const int64_t every = 10000000000;
         SetScalar(f, "every", H5T_NATIVE_INT64, &every);
       },
       "every = 10000000000 is not a whole number from 1 to 2147483647"},
      {"another arithmetic", [](hid_t f) { SetText(f, "precision", "exact"); }, "digest"},
      {"another profile", [](hid_t f) { SetText(f, "profile", "chainsim101"); }, "digest"},
      {"another hopping",
       [](hid_t f) {
         // Differs from the 0.8 of the stopped run. The expected message only has to contain
         // "digest".
         const double eta = 0.9;
         SetScalar(f, "eta", H5T_NATIVE_DOUBLE, &eta);
       },
       "digest"},
      {"rows that cannot grow", [](hid_t f) { ReplaceDataset(f, "norm", {1}); },
       "dataset norm cannot grow"},
      {"a 32-dimensional t", [](hid_t f) { ReplaceDataset(f, "t", std::vector<hsize_t>(32, 1)); },
       "dataset t has 32 dimensions, not 1"},
  };
  TempFolder folder;
  const std::string stopped = folder.File("stopped.h5");
  StoppedRun(stopped, "0.8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = folder.File("edited.h5");
    // Overwriting on each pass keeps one case's edit from carrying into the next.
    fs::copy_file(stopped, copy, fs::copy_options::overwrite_existing);
    Edit(copy, c.edit);
    // The bytes are taken after the edit, so the later comparison checks only what the resume did.
    const std::string before = ReadFile(copy);
    const ProcessResult resume = RunWithin({Chainsim, "run", "--resume", copy, "--quiet"});
    EXPECT_EQ(resume.status, 2) << resume.err;
    EXPECT_NE(resume.err.find(c.said), std::string::npos) << resume.err;
    EXPECT_TRUE(ReadFile(copy) == before) << "a refused continuation changed the file";
  }
  // The untouched file still continues.
  EXPECT_EQ(RunWithin({Chainsim, "run", "--resume", stopped, "--quiet"}).status, 0);
}

TEST(HostileFiles, AFifoOrAHugeSparseFileIsRefusedWithoutBeingWaitedOnOrRead) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo.h5");
  // Opening a FIFO to read blocks until a writer appears. A reader that tried would hang until the
  // deadline.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string huge = folder.File("huge.state");
  {
    const int descriptor = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    // 10 << 30 bytes is 10737418240, the size the expected message quotes. ftruncate makes a
    // sparse file without writing it.
    ASSERT_EQ(ftruncate(descriptor, off_t{10} << 30), 0);
    close(descriptor);
  }
  struct Case {
    std::vector<std::string> argv;
    const char* said;
  } const cases[] = {
      {{Chainsim, "run", "--resume", fifo}, "not a regular file"},
      {{Chainsim, "run", "chainsim71", "--initial", "state:" + fifo, "--steps", "1"},
       "not a regular file"},
      {{Chainsim, "run", "chainsim71", "--initial", "state:" + huge, "--steps", "1"},
       "is 10737418240 bytes, more than a state file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[3]);
    const ProcessResult result = RunWithin(c.argv);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

TEST(HostileFiles, APointFileOfAnotherPointIsNeitherContinuedNorCollectedAsThisOne) {
  TempFolder folder;
  const std::string sweep = TwoPointSweep(folder);
  // The points folder is made before the leftover is written into it.
  fs::create_directories(sweep + "/points");
  // Point 1's stopped run planted as point 0's: point 0 is run afresh.
  StoppedRun(PointFile(sweep, 0, ".running.h5"), "1.2");
  const ProcessResult run = RunWithin({Chainsim, "sweep", "run", sweep});
  ASSERT_EQ(run.status, 0) << run.err;
  // Point 0 ends with the planned eta, so the planted file was not taken as its partial run.
  EXPECT_EQ(ReadRealAttribute(PointFile(sweep, 0), "eta"), 0.8);
  EXPECT_EQ(ReadRealAttribute(PointFile(sweep, 1), "eta"), 1.2);

  // Point 1's finished file copied over point 0's: a gap that says why.
  fs::copy_file(PointFile(sweep, 1), PointFile(sweep, 0), fs::copy_options::overwrite_existing);
  const ProcessResult collect = RunWithin({Chainsim, "sweep", "collect", sweep});
  EXPECT_EQ(collect.status, 0) << collect.err;
  const std::string row = FirstRow(sweep);
  // The row is marked damaged and carries the eta mismatch as its reason, while collect itself
  // still exits 0.
  EXPECT_NE(row.find(",damaged,"), std::string::npos) << row;
  EXPECT_NE(row.find("attribute eta = 1.2 is not the plan's 0.8"), std::string::npos) << row;
  EXPECT_NE(collect.err.find("point 0 is a gap"), std::string::npos) << collect.err;
}

TEST(HostileFiles, CollectMakesAGapOfAFileItCannotTakeNeverARowOfZeros) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* said;
  } const cases[] = {
      {"a FIFO",
       [](const std::string& path) {
         // mkfifo fails on a path that exists, so the copied point file is removed first.
         fs::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       },
       "not a regular file"},
      {"a 32-dimensional P",
       [](const std::string& path) {
         Edit(path, [](hid_t f) { ReplaceDataset(f, "P", std::vector<hsize_t>(32, 1)); });
       },
       "dataset P has 32 dimensions"},
      {"1 x 300000000 probabilities",
       [](const std::string& path) {
         // A one-element chunk layout with late allocation gives this huge extent without taking
         // any disk space.
         Edit(path, [](hid_t f) { ReplaceDataset(f, "probability", {1, 300000000}); });
       },
       "dataset probability is 1 x 300000000"},
      {"a run that never ended",
       [](const std::string& path) { Edit(path, [](hid_t f) { SetText(f, "end", "running"); }); },
       "the run did not end"},
  };
  TempFolder folder;
  const std::string sweep = TwoPointSweep(folder);
  ASSERT_EQ(RunWithin({Chainsim, "sweep", "run", sweep}).status, 0);
  // An unspoilt copy is kept so that each case starts again from a whole point file.
  const std::string kept = folder.File("kept.h5");
  fs::copy_file(PointFile(sweep, 0), kept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // copy_file without overwrite fails on an existing target, so the spoilt file is removed
    // first.
    fs::remove(PointFile(sweep, 0));
    fs::copy_file(kept, PointFile(sweep, 0));
    c.spoil(PointFile(sweep, 0));
    const ProcessResult collect = RunWithin({Chainsim, "sweep", "collect", sweep});
    // Collect succeeds and the spoilt point becomes a damaged row, not a row of zeros.
    EXPECT_EQ(collect.status, 0) << collect.err;
    const std::string row = FirstRow(sweep);
    EXPECT_NE(row.find(",damaged,"), std::string::npos) << row;
    EXPECT_NE(row.find(c.said), std::string::npos) << row;
  }
}

TEST(HostileFiles, ACompletedPointKilledBeforeItsRenameIsKeptNotRunAgain) {
  TempFolder folder;
  const std::string sweep = TwoPointSweep(folder);
  ASSERT_EQ(RunWithin({Chainsim, "sweep", "run", sweep}).status, 0);
  // Marked, so that a run of the point again would show by the mark's loss.
  Edit(PointFile(sweep, 0), [](hid_t f) { SetText(f, "mark", "kept"); });
  // A completed file under the running name: the state a kill between finishing and renaming
  // leaves behind.
  fs::rename(PointFile(sweep, 0), PointFile(sweep, 0, ".running.h5"));
  const ProcessResult run = RunWithin({Chainsim, "sweep", "run", sweep});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "points: 1 done, 0 failed\n");
  // The mark written before the rename is still there, so the point was not run again.
  EXPECT_EQ(ReadTextAttribute(PointFile(sweep, 0), "mark"), "kept");
  // The leftover name is gone after the sweep.
  EXPECT_FALSE(FileExists(PointFile(sweep, 0, ".running.h5")));
}

TEST(HostileFiles, AStopDuringTheScanOfALargePlanEndsTheSweepAndLosesNothing) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const ProcessResult plan =
      RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.1:3:200", "--vary",
                  "kappa=0.5:4:150", "--set", "Max_t=1", "--out", sweep});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "30000\n");
  // A third of the points finished: the scan looks at every one.
  fs::create_directories(sweep + "/points");
  // 10000 empty point files stand for finished points, which makes the scan long enough to be
  // interrupted.
  for (int point = 0; point < 10000; ++point) std::ofstream(PointFile(sweep, point)) << "";
  ChildProcess run({Chainsim, "sweep", "run", sweep, "-j", "1"});
  // The stop comes once the sweep catches it, while it reads the plan or
  // scans the points.
  const auto catches = [&] {
    const std::string status = ReadFile("/proc/" + std::to_string(run.pid()) + "/status");
    const size_t at = status.find("SigCgt:");
    return at != std::string::npos &&
           (std::stoull(status.substr(at + 7, 17), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
  };
  while (!catches() && !run.Poll()) std::this_thread::sleep_for(1ms);
  run.Signal(SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  const int status = run.Wait(CaseDeadline);
  EXPECT_FALSE(run.EndedBySignal());
  // The sweep exits with status 128 + SIGTERM (143 on Linux) rather than dying by the signal.
  EXPECT_EQ(status, 128 + SIGTERM) << run.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, CaseDeadline);
  // The first, a middle and the last of the pre-made point files are still there after the stop.
  for (int point : {0, 5000, 9999}) EXPECT_TRUE(FileExists(PointFile(sweep, point)));
  EXPECT_TRUE(!fs::exists(sweep + "/failed") || fs::is_empty(sweep + "/failed"))
      << "a stopped point is no failure";
}

TEST(HostileFiles, ALeftoverWhoseContinuationCannotWriteIsRunAnewNotFailed) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.8,1.2", "--set",
                        "Max_t=3", "--compress", "6", "--out", sweep})
                .status,
            0);
  fs::create_directories(sweep + "/points");
  const std::string leftover = PointFile(sweep, 0, ".running.h5");
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim71", "--set", "Max_t=3", "--set", "eta=0.8",
                        "--precision", "double", "--compress", "6", "--steps", "150", "--output",
                        leftover, "--quiet"})
                .status,
            0);
  // The compressed chunk of the last rows spoilt, as a write killed midway
  // leaves it: what is read to continue stays whole, a continuation's
  // rewrite of its last row cannot inflate the chunk.
  haddr_t address = 0;
  hsize_t size = 0;
  // Looks for the chunk of probability with the largest starting row, which holds the last rows
  // that were written.
  Edit(leftover, [&](hid_t file) {
    const hid_t set = H5Dopen2(file, "probability", H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    hsize_t chunks = 0;
    ASSERT_GE(H5Dget_num_chunks(set, space, &chunks), 0);
    hsize_t lastRow = 0;
    for (hsize_t chunk = 0; chunk < chunks; ++chunk) {
      hsize_t offset[2] = {0, 0}, bytes = 0;
      unsigned filters = 0;
      haddr_t at = 0;
      ASSERT_GE(H5Dget_chunk_info(set, space, chunk, offset, &filters, &at, &bytes), 0);
      // Chunk 0 always sets the initial choice. After that, any chunk starting at or beyond the
      // chosen row replaces it.
      if (chunk == 0 || offset[0] >= lastRow) {
        lastRow = offset[0];
        address = at;
        size = bytes;
      }
    }
    H5Sclose(space);
    H5Dclose(set);
  });
  // A size above zero shows that a chunk was found and has bytes on disk to spoil.
  ASSERT_GT(size, 0u);
  {
    std::fstream file(leftover, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(address));
    // The chunk's bytes are zeroed in place at its file address, and the file's metadata is left
    // as it was.
    file << std::string(size, '\0');
  }
  const std::string copy = folder.File("copy.h5");
  // The resume runs on a copy, so the leftover the sweep sees stays exactly as spoilt.
  fs::copy_file(leftover, copy);
  EXPECT_EQ(RunWithin({Chainsim, "run", "--resume", copy, "--quiet"}).status, 2)
      << "a continuation of the spoilt file is refused";

  const ProcessResult run = RunWithin({Chainsim, "sweep", "run", sweep});
  EXPECT_EQ(run.status, 0) << run.err;
  // Both points complete: the spoilt leftover is run again from the start rather than counted as
  // failed.
  EXPECT_EQ(run.out, "points: 2 done, 0 failed\n");
  EXPECT_EQ(ReadTextAttribute(PointFile(sweep, 0), "end"), "completed");
  EXPECT_FALSE(FileExists(sweep + "/failed/000000.txt"));
}

TEST(HostileFiles, FailureNotesAreNeitherWrittenThroughALinkNorReadWithoutEnd) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Points 1 and 2 overflow at once.
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "wPrime=0.5,-1e4,-2e4",
                        "--set", "Max_t=3", "--out", sweep})
                .status,
            0);
  // Point 1 cannot even be claimed (its lock is a link), so its note is
  // written without the point's leftovers cleared first.
  const std::string victim = folder.File("victim.txt");
  std::ofstream(victim) << "not the sweep's\n";
  fs::create_directories(sweep + "/failed");
  fs::create_directories(sweep + "/points");
  // The lock path is a symbolic link to a path that does not exist, so point 1 cannot be claimed.
  fs::create_symlink(folder.File("elsewhere"), PointFile(sweep, 1, ".lock"));
  // The failure note's path is a link to a file outside the sweep. Writing through it would change
  // victim.
  fs::create_symlink(victim, sweep + "/failed/000001.txt");
  const ProcessResult run = RunWithin({Chainsim, "sweep", "run", sweep, "-j", "1"});
  // Exit 1 with one point done and two failed.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "points: 1 done, 2 failed\n");
  EXPECT_EQ(ReadFile(victim), "not the sweep's\n");
  // The note ends up as a regular file holding the claim failure, while the victim keeps its text.
  EXPECT_FALSE(fs::is_symlink(sweep + "/failed/000001.txt"));
  EXPECT_NE(ReadFile(sweep + "/failed/000001.txt").find("cannot claim"), std::string::npos);
  EXPECT_NE(ReadFile(sweep + "/failed/000002.txt").find("overflow"), std::string::npos);

  // Notes that would hold a reader forever or without end are named as such.
  fs::remove(sweep + "/failed/000001.txt");
  ASSERT_EQ(mkfifo((sweep + "/failed/000001.txt").c_str(), 0644), 0);
  fs::remove(sweep + "/failed/000002.txt");
  // A FIFO blocks a reader, and /dev/zero never ends. Both notes must be reported as not regular
  // files.
  fs::create_symlink("/dev/zero", sweep + "/failed/000002.txt");
  const ProcessResult status = RunWithin({Chainsim, "sweep", "status", sweep});
  EXPECT_EQ(status.status, 1) << status.err;
  for (const char* line : {"failed 000001: (no note: not a regular file)\n",
                           "failed 000002: (no note: not a regular file)\n"}) {
    EXPECT_NE(status.out.find(line), std::string::npos) << status.out;
  }
}

TEST(HostileFiles, APlanPaddedToGigabytesIsRefusedUnread) {
  TempFolder folder;
  const std::string sweep = TwoPointSweep(folder);
  // The plan grows as a sparse file to 2 << 30 = 2147483648 bytes, the size the expected message
  // quotes.
  ASSERT_EQ(truncate((sweep + "/sweep.json").c_str(), off_t{2} << 30), 0);
  for (const char* command : {"run", "status", "collect"}) {
    SCOPED_TRACE(command);
    // Far less room than the padding: a read of it whole could not even start.
    ChildProcess child({Chainsim, "sweep", command, sweep}, ShortReads,
                       [] { LimitAddressSpace(uint64_t{1} << 30); });
    EXPECT_EQ(child.Wait(CaseDeadline), 2) << child.Stderr();
    EXPECT_NE(child.Stderr().find("is 2147483648 bytes, more than a plan"), std::string::npos)
        << child.Stderr();
  }
}
