// What `make run` starts (scripts/run.sh): the window program where there is
// a display, the same run headless where there is none, and no viewer yet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/quick_start/shell_step.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"
#include "tests/ui/xvfb_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The build folder is the folder that holds the program binary; the run script takes it as its
// first argument.
const std::string BuildFolder = fs::path(CHAINSIM_BIN).parent_path().string();
const std::string MakeRun = "bash " + std::string(CHAINSIM_RUN_SCRIPT) + " " + BuildFolder;
// Empty values for these variables leave the run with no X display, no Wayland display and no Qt
// platform choice.
const std::vector<std::string> NoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

// Returns the last non-empty line without its trailing newlines, or empty text if there is none.
// For "a\nb\n\n", end is 2 and begin is 1, giving substr(2, 1) = "b". With no newline at all, end
// - npos wraps round to end + 1, which is the whole text.
std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

/// Whether a viewable top-level window of the process is on the server
/// (_NET_WM_PID, which Qt sets on its windows).
bool HasWindowOf(xcb_connection_t* connection, pid_t pid) {
  const char name[] = "_NET_WM_PID";
  // Interns the atom by name; xcb allocates the reply with malloc, so the unique_ptr releases it
  // with free.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name),
                            nullptr),
      &std::free);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Only the root's direct children are listed, so a window nested below another window is not
  // searched.
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
  // If either request got no reply, there is nothing to search, and the answer is no.
  if (!atom || !tree) return false;
  const xcb_window_t* windows = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> owner(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, windows[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection,
                                        xcb_get_window_attributes(connection, windows[i]), nullptr),
        &std::free);
    // A match needs a 4-byte CARDINAL value equal to the pid and a window that is mapped and
    // viewable. A window of the process that is not viewable does not count.
    if (owner && xcb_get_property_value_length(owner.get()) == 4 &&
        *static_cast<uint32_t*>(xcb_get_property_value(owner.get())) ==
            static_cast<uint32_t>(pid) &&
        attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(MakeRun, WithoutADisplay_SaysSoAndLeavesTheRunsDataAndPicturesInTheFolderItNames) {
  TempFolder clone;
  // The script runs in an empty folder with no display and gets 180 s. An empty status means it
  // was still running when the time ran out.
  const ShellOutcome run = RunShellStep(MakeRun + " chainsim71", clone.path(), NoDisplay, 180s);
  ASSERT_TRUE(run.status.has_value()) << "still ran after 180 s";
  ASSERT_EQ(*run.status, 0) << run.out << run.err;

  // The first line of output must announce the headless fallback, and the last must name the
  // folder the run wrote to.
  const std::string first = run.out.substr(0, run.out.find('\n'));
  EXPECT_NE(first.find("chainsim71: no display"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("end=completed"), std::string::npos) << run.out;
  EXPECT_NE(LastLine(run.out).find(" run-chainsim71/"), std::string::npos) << run.out;
  // The run folder must hold the data file and the three pictures.
  for (const char* file : {"run.h5", "profile.png", "spacetime.png", "centre.png"}) {
    EXPECT_TRUE(FileExists(clone.File("run-chainsim71/") + file)) << file;
  }
}

TEST(MakeRun, WithADisplay_StartsTheWindowProgramInItsOwnProcess) {
  XvfbServer server;
  if (!server.Running()) SKIP_OR_FAIL_FOR_MISSING("no X server for the test: " << server.Failure());
  TempFolder clone;
  std::vector<std::string> environment = server.ClientEnvironment();
  environment.push_back("WAYLAND_DISPLAY=");
  // The child changes into the empty folder before the script starts. If that fails, it exits with
  // 126 rather than running somewhere else.
  ChildProcess run({"/bin/bash", CHAINSIM_RUN_SCRIPT, BuildFolder, "chainsim71"}, environment,
                   [&clone] {
                     if (chdir(clone.path().c_str()) != 0) _exit(126);
                   });
  // The script hands its process to the program, so the window is its own.
  const bool shown = WaitUntil(
      [&] { return run.Poll().has_value() || HasWindowOf(server.Connection(), run.pid()); }, 30s,
      20ms);
  // The window must appear while the process is still alive. An early exit also ends the wait, and
  // then counts as a failure.
  ASSERT_TRUE(shown && !run.Poll().has_value())
      << "no window of process " << run.pid() << ": " << run.Stdout() << run.Stderr();
  // The window program is stopped by signal, then awaited for up to 30 s before its output is
  // read.
  run.Signal(SIGTERM);
  run.Wait(30s);
  EXPECT_EQ(run.Stdout().find("no display"), std::string::npos) << run.Stdout();
  // A windowed run that has been stopped leaves no run folder behind, unlike the headless run.
  EXPECT_FALSE(FileExists(clone.File("run-chainsim71")));
}

TEST(MakeRun, WithView_TheViewerWithoutADisplaySaysSoInOneLineAndRunsNothing) {
  TempFolder clone;
  std::vector<std::string> environment = NoDisplay;
  // VIEW=1 asks the script for the viewer instead of a run.
  environment.push_back("VIEW=1");
  const ShellOutcome run = RunShellStep(MakeRun + " chainsim71", clone.path(), environment, 30s);
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(*run.status, 1) << run.err;
  EXPECT_NE(run.err.find("view: no display"), std::string::npos) << run.err;
  // The only newline is the final character, so stderr is exactly one line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(run.out, "");
  // The folder stays empty: nothing was run or written.
  EXPECT_TRUE(fs::is_empty(clone.path()));
}
