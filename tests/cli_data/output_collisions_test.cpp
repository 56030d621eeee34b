// The outputs of a batch run as the files of a user's folder: two options
// that are one file, files another run or a reader holds, paths that cannot
// be written, a run that fails early, a full disk. Nothing is clobbered,
// and a failure is never reported as success.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;

std::vector<std::string> RunArgs(std::vector<std::string> args) {
  args.insert(args.begin(), {Chainsim, "run"});
  return args;
}

/// Every entry of the folder, hidden ones too, with its content ("/" for a
/// folder, the link's target for a link).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "/";
    } else {
      entries[name] = ReadFile(entry.path().string());
    }
  }
  return entries;
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), out);
  std::fclose(out);
}

/// Waits until the file has at least `bytes`, as a run writes its records.
void WaitForSize(const std::string& path, uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code error;
  while (std::filesystem::file_size(path, error) < bytes || error) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no content in " << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ExpectRefusal(const ProcessResult& run, const std::string& named) {
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err.rfind("chainsim: error: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace

TEST(OutputCollisions, OptionsThatNameOneFileAreRefusedBeforeAnythingIsWritten) {
  TempFolder folder;
  const auto at = [&](const std::string& name) { return folder.File(name); };
  WriteText(at("old.csv"), "old records\n");
  std::filesystem::create_symlink("old.csv", at("link.csv"));
  std::filesystem::create_hard_link(at("old.csv"), at("hard.csv"));
  std::filesystem::create_symlink("new.h5", at("new-link"));  // to a file still to be made
  std::filesystem::create_directory(at("sub"));
  const std::map<std::string, std::string> before = Snapshot(folder.path());

  const std::vector<std::vector<std::string>> cases = {
      {"--output", at("same"), "--records", at("same")},
      {"--output", at("old.csv"), "--records", at("link.csv")},
      {"--records", at("old.csv"), "--state-out", at("hard.csv")},
      {"--records", at("link.csv"), "--state-out", at("hard.csv")},
      {"--output", at("new-link"), "--state-out", at("new.h5")},
      {"--records", at("sub/../y.csv"), "--state-out", at("y.csv")},
      {"--output", at("pictures/centre.png"), "--plot", at("pictures")},
      {"--records", at("pictures"), "--plot", at("pictures")},
  };
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(options[1] + " " + options[3]);
    std::vector<std::string> args = RunArgs({"chainsim71", "--steps", "10"});
    args.insert(args.end(), options.begin(), options.end());
    ExpectRefusal(RunProcess(args), "are the same file");
    EXPECT_EQ(Snapshot(folder.path()), before);
  }
}

TEST(OutputCollisions, AFileAReaderHoldsIsRefusedAndLeftAsItWas) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(RunProcess(RunArgs({"chainsim71", "--steps", "300", "--output", data})).status, 0);
  const std::map<std::string, std::string> before = Snapshot(folder.path());
  // As h5py holds a file it reads: open with HDF5's own (shared) lock.
  const hid_t reader = H5Fopen(data.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(reader, 0);
  ExpectRefusal(RunProcess(RunArgs({"chainsim71", "--steps", "10", "--output", data})),
                "unable to lock file");
  H5Fclose(reader);
  EXPECT_EQ(Snapshot(folder.path()), before);
}

TEST(OutputCollisions, FilesAnotherRunWritesAreRefusedAndThatRunEndsWithCompleteFiles) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::string records = folder.File("run.csv");
  const std::string state = folder.File("run.state");
  ChildProcess first(
      RunArgs({"chainsim101", "--output", data, "--records", records, "--state-out", state}));
  WaitForSize(records, 4096);

  const std::vector<std::vector<std::string>> cases = {
      {"--output", data}, {"--records", records}, {"--state-out", state}};
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = RunArgs({"chainsim71", "--steps", "10"});
    args.insert(args.end(), options.begin(), options.end());
    ExpectRefusal(RunProcess(args), "unable to lock file");
  }

  first.Signal(SIGINT);
  ASSERT_EQ(first.Wait(), 130) << first.Stderr();
  const RecordsTable table = ReadRecordsTable(records);
  ASSERT_GT(table.rows.size(), 10u);
  EXPECT_EQ(ReadDataColumn(data, "step").values, table.Column("step"));
  EXPECT_EQ(ReadTextAttribute(data, "end"), "stopped");
  EXPECT_EQ(ReadStateFile(state).size(), 4u * 101);
}

TEST(OutputCollisions, APathThatCannotBeWrittenIsRefusedBeforeTheRunLeavingNoOtherFile) {
  // Each option in turn names a path that cannot be written, the others
  // files that could.
  const std::vector<std::string> options = {"--output", "--records", "--state-out", "--plot"};
  const struct {
    std::string option;
    std::string path;  // relative: in the test's folder
  } cases[] = {
      {"--output", "missing/run.h5"},
      {"--records", "missing/run.csv"},
      {"--state-out", "missing/state"},
      {"--output", "/proc/self/run.h5"},
      {"--records", "/proc/self/run.csv"},
      {"--state-out", "/proc/self/state"},
      // HDF5 cannot write a device: a usage error, not a failed run.
      {"--output", "/dev/null"},
      // A folder still to be made is made where nobody may make one, root
      // neither.
      {"--plot", "/proc/self/pictures"},
      // A file that is there, in a folder that takes no new file.
      {"--output", "/proc/version"},
      {"--records", "/proc/version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    if (c.option == "--plot" && !CHAINSIM_PICTURES_BUILT) continue;
    TempFolder folder;
    const std::string bad = c.path[0] == '/' ? c.path : folder.File(c.path);
    std::vector<std::string> args = RunArgs({"chainsim71", "--steps", "10"});
    for (const std::string& option : options) {
      if (option == "--plot" && option != c.option) continue;  // drawing takes time
      args.insert(args.end(), {option, option == c.option ? bad : folder.File("ok" + option)});
    }
    const ProcessResult refused = RunProcess(args);
    ExpectRefusal(refused, bad);
    if (FileExists(bad)) {
      EXPECT_EQ(refused.err.find("No such file"), std::string::npos)
          << "the file is there: " << refused.err;
    }
    EXPECT_EQ(Snapshot(folder.path()), (std::map<std::string, std::string>{}));
  }
  // A folder that is there but cannot be written in.
  if (!CHAINSIM_PICTURES_BUILT) return;
  const ProcessResult run =
      RunProcess(RunArgs({"chainsim71", "--steps", "10", "--plot", "/proc/self/fdinfo"}));
  ExpectRefusal(run, "/proc/self/fdinfo");
}

TEST(OutputCollisions, ARunThatFailsBeforeItsFirstRefreshLeavesEveryFileAsItWas) {
  // wSquared this small makes the initial displacements overflow single
  // precision: the run fails while it is prepared.
  const std::vector<std::string> failing = {"chainsim71", "--set", "wSquared=1e-300"};
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::string records = folder.File("run.csv");
  const std::string state = folder.File("run.state");
  const std::vector<std::string> outputs = {"--output", data,          "--records",
                                            records,    "--state-out", state};
  {
    SCOPED_TRACE("files that were there");
    std::vector<std::string> args = RunArgs({"chainsim71", "--steps", "300"});
    args.insert(args.end(), outputs.begin(), outputs.end());
    ASSERT_EQ(RunProcess(args).status, 0);
    const std::map<std::string, std::string> before = Snapshot(folder.path());
    args = RunArgs(failing);
    args.insert(args.end(), outputs.begin(), outputs.end());
    const ProcessResult run = RunProcess(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("overflow"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(folder.path()), before);
  }
  {
    SCOPED_TRACE("files that were not");
    TempFolder empty;
    std::vector<std::string> args = RunArgs(failing);
    args.insert(args.end(), {"--output", empty.File("run.h5"), "--records", empty.File("run.csv"),
                             "--state-out", empty.File("run.state")});
    EXPECT_EQ(RunProcess(args).status, 1);
    EXPECT_EQ(Snapshot(empty.path()), (std::map<std::string, std::string>{}));
  }
}

TEST(OutputCollisions, AFullDiskEndsTheRunMarkedFailedWithTheRowsThatFit) {
  // A file that may not grow beyond 300 KiB: a small disk, as far as the
  // run can tell. One refresh in 1000 steps fills the first chunk of the
  // per-site rows slowly; the run fails when the second would not fit.
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const std::vector<std::string> args =
      RunArgs({"chainsim71", "--set", "refreshEvery=1000", "--output", data});
  ChildProcess run(args, {}, [] {
    const rlimit limit = {300 << 10, 300 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(run.Wait(std::chrono::minutes(2)), 1);
  EXPECT_FALSE(run.EndedBySignal());
  const std::string error = run.Stderr();
  EXPECT_EQ(error.rfind("chainsim: error: cannot write " + data + ": ", 0), 0u) << error;

  const size_t rows = ReadDataColumn(data, "step").shape.at(0);
  EXPECT_GE(rows, 1u);
  EXPECT_EQ(ReadDataColumn(data, "probability").shape, (std::vector<uint64_t>{rows, 71}));
  EXPECT_EQ(ReadTextAttribute(data, "end"), "failed");
  EXPECT_EQ(ReadTextAttribute(data, "error").rfind("cannot write " + data, 0), 0u);
  EXPECT_LE(std::filesystem::file_size(data), 300u << 10);
}
