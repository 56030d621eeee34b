// One real window: the program binaries under their own Xvfb, closed the way
// a window manager closes a window (WM_DELETE_WINDOW).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/wait_until.h"
#include "tests/ui/server_windows.h"
#include "tests/ui/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The run is over when the program stops using the processor.
bool WaitUntilIdle(const ChildProcess& program, std::chrono::seconds limit) {
  // Idle means less than 20 ms of processor time in one 500 ms interval. CPU times of 1000 then
  // 1015 ms give 15 ms and end the wait, while 1000 then 1100 ms keep it going. The first check
  // comes only after one sleep, and false means the limit passed while the program was still busy.
  std::chrono::milliseconds before = program.CpuTime();
  for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
    std::this_thread::sleep_for(500ms);
    const std::chrono::milliseconds now = program.CpuTime();
    if (now - before <= 20ms) return true;
    before = now;
  }
  return false;
}

// Each case pairs a program binary with the window height it must open at; the width is 480 for
// every one.
struct ProgramCase {
  const char* binary;
  int height;
};

class RealWindowTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(RealWindowTest, OpensAtItsSizeAndEndsPromptlyWhenClosedDuringTheRun) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "no Xvfb could be started: " << server.Failure();
  ServerWindows windows(server.Connection());
  ChildProcess program({GetParam().binary}, server.ClientEnvironment());
  // This waits up to 15 s for a viewable window that carries the program's pid.
  std::optional<WindowPlace> place = windows.WaitForWindowOf(program.pid());
  ASSERT_TRUE(place.has_value()) << program.Stderr();
  // The window opens at its design place and moves to the corner at once.
  WaitUntil(
      [&] {
        // The window is queried again on each poll, since it moves after it first appears; if it
        // never reaches the corner, the expectations below report where it is.
        place = windows.WindowOf(program.pid());
        return place && place->x == 0 && place->y == 0;
      },
      2s);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->width, 480);
  EXPECT_EQ(place->height, GetParam().height);
  EXPECT_EQ(place->x, 0);
  EXPECT_EQ(place->y, 0);
  // Both _NET_WM_NAME and WM_NAME are read, so the window must carry no title in either.
  EXPECT_EQ(windows.TitleOf(place->window), "");

  // A short wait lets the close arrive while the run is under way.
  std::this_thread::sleep_for(300ms);
  const Clock::time_point closed = Clock::now();
  windows.SendDeleteWindow(place->window);
  const std::optional<int> status = program.WaitFor(5s);
  ASSERT_TRUE(status.has_value()) << "still running after the close";
  EXPECT_EQ(*status, 0) << program.Stderr();
  // The time is measured from just before the message was sent, so it covers both the program's
  // reaction and its exit.
  EXPECT_LT(Clock::now() - closed, 2s);
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, RealWindowTest,
                         testing::Values(ProgramCase{CHAINSIM101_BIN, 360},
                                         ProgramCase{CHAINSIM171_BIN, 220},
                                         ProgramCase{CHAINSIM201_BIN, 360},
                                         ProgramCase{CHAINSIM71_BIN, 220}));

// chainsim71 runs its whole course here; the window must outlast the run, and closing it must
// still end the program with status zero.
TEST(RealWindowAfterTheRunTest, KeepsTheWindowOpenUntilClosedThenEndsWithStatusZero) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "no Xvfb could be started: " << server.Failure();
  ServerWindows windows(server.Connection());
  ChildProcess program({CHAINSIM71_BIN}, server.ClientEnvironment());
  ASSERT_TRUE(windows.WaitForWindowOf(program.pid()).has_value()) << program.Stderr();
  // The end of the run is recognised by processor use dropping, waited for up to two minutes.
  ASSERT_TRUE(WaitUntilIdle(program, 120s)) << "the run did not end";
  const std::optional<WindowPlace> place = windows.WindowOf(program.pid());
  ASSERT_TRUE(place.has_value()) << "the window stays after the run";
  windows.SendDeleteWindow(place->window);
  const std::optional<int> status = program.WaitFor(5s);
  ASSERT_TRUE(status.has_value()) << "still running after the close";
  EXPECT_EQ(*status, 0) << program.Stderr();
}

}  // namespace
