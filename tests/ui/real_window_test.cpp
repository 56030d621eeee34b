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
#include "tests/ui/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct WindowPlace {
  xcb_window_t window;
  int x, y, width, height;
};

// The windows on the test's X server, as a window manager sees them.
class ServerWindows {
 public:
  explicit ServerWindows(xcb_connection_t* connection) : connection_(connection) {}

  /// The viewable top-level window of the process, if it has one.
  std::optional<WindowPlace> WindowOf(pid_t pid) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_atom_t pidAtom = Atom(connection_, "_NET_WM_PID");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t window = children[i];
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
          xcb_get_property_reply(
              connection_,
              xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
          &std::free);
      if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
      if (*static_cast<uint32_t*>(xcb_get_property_value(property.get())) !=
          static_cast<uint32_t>(pid)) {
        continue;
      }
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
          xcb_get_window_attributes_reply(connection_,
                                          xcb_get_window_attributes(connection_, window), nullptr),
          &std::free);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr),
          &std::free);
      if (!geometry || geometry->width < 10) continue;
      return WindowPlace{window, geometry->x, geometry->y, geometry->width, geometry->height};
    }
    return std::nullopt;
  }

  std::optional<WindowPlace> WaitForWindowOf(pid_t pid) {
    std::optional<WindowPlace> place;
    WaitUntil([&] { return (place = WindowOf(pid)).has_value(); }, 15s, 20ms);
    return place;
  }

  /// The window's title as a window manager reads it: _NET_WM_NAME, else WM_NAME.
  std::string TitleOf(xcb_window_t window) {
    std::string title;
    for (const xcb_atom_t name :
         {Atom(connection_, "_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
          xcb_get_property_reply(
              connection_,
              xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
              nullptr),
          &std::free);
      if (property) {
        title += std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                             xcb_get_property_value_length(property.get()));
      }
    }
    return title;
  }

  /// What a window manager sends when the user closes the window.
  void SendDeleteWindow(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection_, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection_, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
};

// The run is over when the program stops using the processor.
bool WaitUntilIdle(const ChildProcess& program, std::chrono::seconds limit) {
  std::chrono::milliseconds before = program.CpuTime();
  for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
    std::this_thread::sleep_for(500ms);
    const std::chrono::milliseconds now = program.CpuTime();
    if (now - before <= 20ms) return true;
    before = now;
  }
  return false;
}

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
  std::optional<WindowPlace> place = windows.WaitForWindowOf(program.pid());
  ASSERT_TRUE(place.has_value()) << program.Stderr();
  // The window opens at its design place and moves to the corner at once.
  WaitUntil(
      [&] {
        place = windows.WindowOf(program.pid());
        return place && place->x == 0 && place->y == 0;
      },
      2s);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->width, 480);
  EXPECT_EQ(place->height, GetParam().height);
  EXPECT_EQ(place->x, 0);
  EXPECT_EQ(place->y, 0);
  EXPECT_EQ(windows.TitleOf(place->window), "");

  std::this_thread::sleep_for(300ms);
  const Clock::time_point closed = Clock::now();
  windows.SendDeleteWindow(place->window);
  const std::optional<int> status = program.WaitFor(5s);
  ASSERT_TRUE(status.has_value()) << "still running after the close";
  EXPECT_EQ(*status, 0) << program.Stderr();
  EXPECT_LT(Clock::now() - closed, 2s);
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, RealWindowTest,
                         testing::Values(ProgramCase{CHAINSIM101_BIN, 360},
                                         ProgramCase{CHAINSIM171_BIN, 220},
                                         ProgramCase{CHAINSIM201_BIN, 360},
                                         ProgramCase{CHAINSIM71_BIN, 220}));

TEST(RealWindowAfterTheRunTest, KeepsTheWindowOpenUntilClosedThenEndsWithStatusZero) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "no Xvfb could be started: " << server.Failure();
  ServerWindows windows(server.Connection());
  ChildProcess program({CHAINSIM71_BIN}, server.ClientEnvironment());
  ASSERT_TRUE(windows.WaitForWindowOf(program.pid()).has_value()) << program.Stderr();
  ASSERT_TRUE(WaitUntilIdle(program, 120s)) << "the run did not end";
  const std::optional<WindowPlace> place = windows.WindowOf(program.pid());
  ASSERT_TRUE(place.has_value()) << "the window stays after the run";
  windows.SendDeleteWindow(place->window);
  const std::optional<int> status = program.WaitFor(5s);
  ASSERT_TRUE(status.has_value()) << "still running after the close";
  EXPECT_EQ(*status, 0) << program.Stderr();
}

}  // namespace
