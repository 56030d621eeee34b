// chainsim view as a program: closed by the window manager's message during
// its run, on an X server of the test's own, and refused without a display
// or with options a replay cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "store/data_file_reader.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"
#include "tests/ui/server_windows.h"
#include "tests/ui/xvfb_server.h"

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
      {"no file to replay", {folder.File("missing.h5")}, true, 1, "missing.h5"},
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

}  // namespace
