// chainsim view as a program: closed by the window manager's message during
// its run or by a stop signal in any state, on an X server of the test's
// own; refused without a display, without a window, with options a replay
// cannot take; an export that cannot be written leaves the file it replaces.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/data_file_reader.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"
#include "tests/ui/server_windows.h"
#include "tests/ui/xvfb_server.h"
#include "tests/viewer/damaged_file.h"

namespace {

using namespace std::chrono_literals;

TEST(ChainsimView, ClosedDuringTheRunEndsWithStatusZeroAndAWholeDataFile) {
  XvfbServer server;
  if (!server.Running()) SKIP_OR_FAIL_FOR_MISSING("no Xvfb could be started: " << server.Failure());
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ChildProcess view({CHAINSIM_BIN, "view", "chainsim101", "--output", data},
                    server.ClientEnvironment());
  ServerWindows windows(server.Connection());
  const std::optional<WindowPlace> place = windows.WaitForWindowOf(view.pid());
  ASSERT_TRUE(place.has_value()) << "no window of chainsim view\n" << view.Stderr();
  // The first refresh puts the data file in its place.
  ASSERT_TRUE(WaitUntil([&] { return FileExists(data); }, 20s)) << "no " << data;

  windows.SendDeleteWindow(place->window);
  ASSERT_EQ(view.Wait(30s), 0) << view.Stderr();
  EXPECT_NE(view.Stdout().find("end=stopped"), std::string::npos) << view.Stdout();
  const RunRecord run = ReadRunRecord(data);
  EXPECT_EQ(run.end, "stopped");
  EXPECT_GT(run.Rows(), 0u);
  EXPECT_EQ(run.finalState.size(), 4u * 101);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  bool display;
  int status;
  const char* says;
};

TEST(ChainsimView, RefusesInOneLine) {
  XvfbServer server;
  if (!server.Running()) SKIP_OR_FAIL_FOR_MISSING("no Xvfb could be started: " << server.Failure());
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(
      RunProcess({CHAINSIM_BIN, "run", "chainsim71", "--set", "Max_t=5", "--output", data}).status,
      0);
  const RefusalCase cases[] = {
      {"no display", {"chainsim101"}, false, 1, "no display"},
      {"no display for a replay", {data}, false, 1, "no display"},
      {"a bad parameter", {"chainsim101", "--set", "N=1"}, true, 2, "N=1"},
      {"an unknown profile", {"chainsim99"}, true, 2, "unknown profile"},
      {"a replay told what to run", {data, "--set", "eta=1"}, true, 2, "--set"},
      {"no file to replay", {folder.File("missing.h5")}, true, 2, "missing.h5"},
      {"an export of another kind", {data, "--export", "view.bmp"}, true, 2, ".png or .pdf"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {CHAINSIM_BIN, "view"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Without a display: no X server named, and none reachable by default.
    const std::vector<std::string> environment =
        c.display ? server.ClientEnvironment()
                  : std::vector<std::string>{"DISPLAY=:9999", "QT_QPA_PLATFORM=xcb"};
    const ProcessResult result = RunProcess(argv, environment);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

/// The rows a data file being written has flushed so far.
size_t RowsIn(const std::string& data) {
  try {
    return ReadRunRecord(data).Rows();
  } catch (const DataFileError&) {
    return 0;  // caught between the extensions of two datasets
  }
}

/// How the run of a data file being written says it ended so far.
std::string EndIn(const std::string& data) {
  try {
    return ReadRunRecord(data).end;
  } catch (const DataFileError&) {
    return "";
  }
}

/// The names in a folder.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// Presses the space bar in the window, as its user would: the window has
/// the keyboard's focus first.
void PressSpace(const XvfbServer& server, xcb_window_t window) {
  ChildProcess xdotool(
      {"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window), "key", "space"},
      server.ClientEnvironment());
  ASSERT_EQ(xdotool.Wait(20s), 0) << xdotool.Stderr();
}

struct SignalCase {
  const char* state;
  int signal;
  std::vector<std::string> arguments;
  bool pause;       // the space bar pauses the run once it has refreshed
  const char* end;  // how the data file says the run ended
};

TEST(ChainsimView, AStopSignalEndsItInEveryStateWithItsFilesWhole) {
  // The test reads the data file while the viewer's run writes it.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  XvfbServer server;
  if (!server.Running()) SKIP_OR_FAIL_FOR_MISSING("no Xvfb could be started: " << server.Failure());
  // Each run is held by its pace or its pause, never by its length: at 100 t
  // a second chainsim71 refreshes 100 times a second.
  const SignalCase cases[] = {
      {"paused", SIGTERM, {"chainsim71", "--pace", "100"}, true, "stopped"},
      {"ended, its window open", SIGINT, {"chainsim71", "--set", "Max_t=3"}, false, "completed"},
      {"at a slow pace", SIGHUP, {"chainsim71", "--pace", "0.01"}, false, "stopped"},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.state);
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    std::vector<std::string> argv = {CHAINSIM_BIN, "view"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.insert(argv.end(), {"--output", data});
    ChildProcess view(argv, server.ClientEnvironment());
    ServerWindows windows(server.Connection());
    const std::optional<WindowPlace> place = windows.WaitForWindowOf(view.pid());
    ASSERT_TRUE(place.has_value()) << "no window of chainsim view\n" << view.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return FileExists(data); }, 20s)) << "no " << data;
    if (c.pause) {
      // Once the run has refreshed, its window is up and takes keys.
      ASSERT_TRUE(WaitUntil([&] { return RowsIn(data) > 1; }, 20s)) << "no rows in " << data;
      ASSERT_NO_FATAL_FAILURE(PressSpace(server, place->window));
      // Paused, the data file stops growing; it flushes its rows every
      // 100 ms while the run goes on.
      size_t rows = 0;
      ASSERT_TRUE(WaitUntil(
          [&] {
            const size_t before = std::exchange(rows, RowsIn(data));
            return before == rows && rows > 1;
          },
          20s, 500ms))
          << "the run goes on after the space bar";
    }
    if (std::string(c.end) == "completed") {
      ASSERT_TRUE(WaitUntil([&] { return EndIn(data) == "completed"; }, 30s))
          << "the run did not end";
      ASSERT_FALSE(view.Poll().has_value()) << "the window closed at the run's end";
    }

    view.Signal(c.signal);
    // A hang guard: an honest viewer ends within a second.
    ASSERT_EQ(view.Wait(30s), 128 + c.signal) << view.Stderr();
    EXPECT_FALSE(view.EndedBySignal());
    const RunRecord run = ReadRunRecord(data);
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.finalState.size(), 4u * 71);
  }

  // A replay's window, open with nothing to wait for.
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(
      RunProcess({CHAINSIM_BIN, "run", "chainsim71", "--set", "Max_t=2", "--output", data}).status,
      0);
  ChildProcess replay({CHAINSIM_BIN, "view", data}, server.ClientEnvironment());
  ServerWindows windows(server.Connection());
  ASSERT_TRUE(windows.WaitForWindowOf(replay.pid()).has_value()) << replay.Stderr();
  replay.Signal(SIGTERM);
  EXPECT_EQ(replay.Wait(30s), 128 + SIGTERM) << replay.Stderr();
  EXPECT_FALSE(replay.EndedBySignal()) << "killed by the signal rather than ended by it";
}

TEST(ChainsimView, AWindowThatCannotBeMadeIsSaidInOneLineAndLeavesNoFile) {
  TempFolder data;
  const std::string replayed = data.File("run.h5");
  ASSERT_EQ(
      RunProcess({CHAINSIM_BIN, "run", "chainsim71", "--set", "Max_t=2", "--output", replayed})
          .status,
      0);
  for (const bool replay : {false, true}) {
    SCOPED_TRACE(replay ? "a replay" : "a run");
    TempFolder folder;
    const std::vector<std::string> argv =
        replay ? std::vector<std::string>{CHAINSIM_BIN, "view", replayed}
               : std::vector<std::string>{CHAINSIM_BIN, "view", "chainsim71", "--output",
                                          folder.File("run.h5")};
    const ProcessResult result = RunProcess(argv, {"QT_QPA_PLATFORM=nosuch"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("window"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>()) << "files left behind";
  }
}

struct ExportCase {
  const char* name;
  const char* file;
  bool full;  // written through a link to /dev/full
};

TEST(ChainsimView, AnExportThatCannotBeWrittenFailsAndLeavesTheFileThere) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(
      RunProcess({CHAINSIM_BIN, "run", "chainsim71", "--set", "Max_t=5", "--output", data}).status,
      0);
  // A disk that fills up: no file of this process may grow past 16 KiB,
  // room for the replayed record but not for a picture of the window.
  const ChildProcess::SetUp fullDisk = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size = {16384, 16384};
    setrlimit(RLIMIT_FSIZE, &size);
  };
  const ExportCase cases[] = {
      {"a PNG on a full disk", "view.png", false},
      {"a PDF on a full disk", "view.pdf", false},
      {"a PDF through a link to /dev/full", "full.pdf", true},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = folder.File(c.file);
    if (c.full) {
      std::filesystem::create_symlink("/dev/full", picture);
    } else {
      std::ofstream(picture) << "the picture before";
    }
    const std::vector<std::string> before = NamesIn(folder.path());
    ChildProcess view({CHAINSIM_BIN, "view", data, "--export", picture},
                      {"QT_QPA_PLATFORM=offscreen"}, c.full ? nullptr : fullDisk);
    const int status = view.Wait(60s);
    EXPECT_EQ(status, 1) << view.Stderr();
    EXPECT_NE(view.Stderr().find(c.file), std::string::npos) << view.Stderr();
    if (!c.full) {
      EXPECT_TRUE(ReadFile(picture) == "the picture before") << "the picture was replaced";
    }
    EXPECT_EQ(NamesIn(folder.path()), before) << "a temporary file left behind";
  }
}

TEST(ChainsimView, ADamagedFileIsRefusedInOneLineWhateverItDoesToItsReader) {
  for (const HeapDamage damage : {HeapDamage::Crashes, HeapDamage::Hangs}) {
    SCOPED_TRACE(damage == HeapDamage::Crashes ? "crashes" : "hangs");
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    ASSERT_EQ(RunProcess({CHAINSIM_BIN, "run", "chainsim71", "--set", "Max_t=5", "--output", data})
                  .status,
              0);
    ASSERT_TRUE(DamageTextHeap(data, damage));
    // The reader's deadline, so that the reader that hangs is given up soon.
    ChildProcess view({CHAINSIM_BIN, "view", data},
                      {"QT_QPA_PLATFORM=offscreen", "CHAINSIM_READ_SECONDS=3"});
    EXPECT_EQ(view.Wait(60s), 2) << view.Stderr();
    const std::string said = view.Stderr();
    // A crash ("the file is damaged"), a hang ("took longer"), or texts read
    // past the heap and refused by the checks: which depends on what lies
    // beyond the heap. The file is named, in one line.
    EXPECT_NE(said.find("cannot read " + data), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

}  // namespace
