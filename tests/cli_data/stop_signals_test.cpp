// SIGINT, SIGTERM and SIGHUP stop a batch run as Ctrl-C does: every file
// complete, no temporary file left, exit status 128 + the signal's number,
// also when the signal comes while the pictures are drawn.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;
// Environment for runs that start the picture program; the second test copies it and appends a
// TMPDIR of its own.
const std::vector<std::string> NoDisplay = {"DISPLAY=:99", "QT_QPA_PLATFORM=xcb"};

// Each stop signal with the exit status the run must report, 128 plus the signal's number: SIGINT
// is 2, so 130; SIGTERM is 15, so 143; SIGHUP is 1, so 129.
const struct {
  int signal;
  int status;
} StopSignalCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};

std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  // Takes every entry, files and folders alike, by bare name; a missing folder makes
  // directory_iterator throw, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

/// Names of data files in the folder, hidden ones too.
std::set<std::string> DataFilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : FolderNames(folder)) {
    // This is a substring test, not a suffix test, so both x.h5 and x.h5.tmp count as data files.
    if (name.find(".h5") != std::string::npos) names.insert(name);
  }
  return names;
}

/// Waits, with a deadline, until `ready` holds.
template <typename Ready>
void WaitUntil(Ready ready, const std::string& what) {
  // Polls every 5 ms for at most 120 s; on the deadline ASSERT_LT records a fatal failure and
  // returns from this helper.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ready()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited in vain for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // A file not yet made, or one already removed, reads as size 0, so a poll on it just keeps
  // waiting.
  return error ? 0 : size;
}

/// The process ids of the children of a process.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  // Linux lists a thread's children, separated by spaces, in this file; the main thread's id
  // equals the pid, so its entry gives the process's children. An unreadable file leaves the list
  // empty.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

std::string CommandOf(pid_t pid) {
  std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  // comm ends in a newline, and cutting there leaves the bare name, which Linux truncates to 15
  // characters.
  return name.substr(0, name.find('\n'));
}

}  // namespace

TEST(StopSignals, StopTheRunAtARefreshWithEveryFileComplete) {
  for (const auto& c : StopSignalCases) {
    SCOPED_TRACE(sigabbrev_np(c.signal));
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    const std::string records = folder.File("run.csv");
    const std::string state = folder.File("run.state");
    ChildProcess child({Chainsim, "run", "chainsim101", "--output", data, "--records", records,
                        "--state-out", state});
    // Waiting for 4096 bytes of records puts the stop well into the run, so the table checked
    // below has rows to compare.
    WaitUntil([&] { return SizeOf(records) >= 4096; }, "records");
    child.Signal(c.signal);
    ASSERT_EQ(child.Wait(), c.status) << child.Stderr();
    EXPECT_NE(child.Stdout().find("end=stopped"), std::string::npos) << child.Stdout();

    // Whole lines, every row also in the data file, the whole state in both.
    const std::string text = ReadFile(records);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const RecordsTable table = ReadRecordsTable(records);
    ASSERT_GT(table.rows.size(), 10u);
    EXPECT_EQ(ReadDataColumn(data, "step").values, table.Column("step"));
    EXPECT_EQ(ReadTextAttribute(data, "end"), "stopped");
    EXPECT_EQ(ReadStateFile(state).size(), 4u * 101);
    EXPECT_EQ(ReadDataColumn(data, "final_state").values, ReadStateFile(state));
    // Exactly the three outputs may remain; any other name would be a temporary that the stop left
    // behind.
    EXPECT_EQ(FolderNames(folder.path()),
              (std::set<std::string>{"run.h5", "run.csv", "run.state"}));
  }
}

TEST(StopSignals, LeaveNoTemporaryDataFileInTheRunOrInTheDrawing) {
  if (!CHAINSIM_PICTURES_BUILT) GTEST_SKIP() << "this build draws no pictures";
  // The run keeps its rows in a temporary data file until the pictures are
  // drawn; a stopped run still gets its pictures.
  for (const auto& c : StopSignalCases) {
    SCOPED_TRACE(std::string("in the run, ") + sigabbrev_np(c.signal));
    TempFolder folder;
    std::filesystem::create_directory(folder.File("tmp"));
    std::vector<std::string> environment = NoDisplay;
    // TMPDIR points into the test folder, so every temporary file the run makes can be watched and
    // counted there.
    environment.push_back("TMPDIR=" + folder.File("tmp"));
    ChildProcess child({Chainsim, "run", "chainsim101", "--plot", folder.File("pictures")},
                       environment);
    WaitUntil(
        [&] {
          for (const std::string& name : DataFilesIn(folder.File("tmp"))) {
            // Waiting until a temporary passes 100000 bytes makes the stop arrive while rows are
            // being kept, not before the file exists.
            if (SizeOf(folder.File("tmp/" + name)) > 100000) return true;
          }
          return false;
        },
        "a temporary data file");
    child.Signal(c.signal);
    ASSERT_EQ(child.Wait(), c.status) << child.Stderr();
    EXPECT_EQ(FolderNames(folder.File("pictures")).size(), 7u) << "every run picture";
    EXPECT_EQ(DataFilesIn(folder.File("tmp")), std::set<std::string>{});
  }

  SCOPED_TRACE("in the drawing");
  TempFolder folder;
  std::filesystem::create_directory(folder.File("tmp"));
  std::vector<std::string> environment = NoDisplay;
  environment.push_back("TMPDIR=" + folder.File("tmp"));
  // Enough rows that the space-time map takes a while to draw.
  ChildProcess child({Chainsim, "run", "chainsim101", "--steps", "100000", "--set",
                      "refreshEvery=2", "--plot", folder.File("pictures")},
                     environment);
  // drawer keeps the pid of the matching child last seen; ended becomes true when the run has
  // exited before any picture program showed up.
  pid_t drawer = 0;
  bool ended = false;
  WaitUntil(
      [&] {
        for (pid_t pid : ChildrenOf(child.pid())) {
          // The prefix matches the name as truncated in comm; rfind at position 0 works as a
          // starts-with test.
          if (CommandOf(pid).rfind("chainsim-pictur", 0) == 0) drawer = pid;
        }
        const std::string status = ReadFile("/proc/" + std::to_string(child.pid()) + "/stat");
        // In /proc/<pid>/stat the state letter follows the closing parenthesis of the name, and Z
        // marks a zombie: a process that has exited but has not yet been waited for.
        ended = status.find(") Z ") != std::string::npos;
        return drawer != 0 || ended;
      },
      "chainsim-pictures");
  // The run ended before the picture program was seen, so the stop cannot be timed; the run is
  // reaped and the case skipped.
  if (drawer == 0) {
    child.Wait();
    GTEST_SKIP() << "the pictures were drawn before the picture program could be seen";
  }
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(), 143) << child.Stderr();
  EXPECT_EQ(DataFilesIn(folder.File("tmp")), std::set<std::string>{});
  // The picture program's /proc entry being gone shows that it has exited.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(drawer) + "/comm"))
      << "the picture program outlived chainsim";
}
