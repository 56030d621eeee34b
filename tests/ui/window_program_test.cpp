/*
 * Runs the window program three ways: as a child process with no display, in-process with a
 * profile whose construction overflows, and in-process ended by a queued close.
 */
#include "ui/window_program.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/ui/offscreen_application.h"
#include "ui/form1.h"
#include "ui/platform/application.h"

namespace {

// This gives writable storage for the argument vector RunWindowProgram takes.
char programName[] = "window_program_test";
char* arguments[] = {programName, nullptr};

TEST(WindowProgramTest, WithoutADisplay_SaysSoInOneLineAndFails) {
  // Every display variable is emptied, so no platform can be reached.
  ChildProcess program({CHAINSIM71_BIN}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(program.Wait(), 1);
  const std::string error = program.Stderr();
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  // The only newline must be the last character.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
}

TEST(WindowProgramTest, AFaultDuringTheConstruction_IsShownAndTheExitStatusIsNonZero) {
  StartOffscreenApplication();
  std::vector<std::string> shown;
  Application.OnException = [&](const std::string& message) { shown.push_back(message); };
  ProgramProfile overflowing = Chainsim101Profile;
  overflowing.ModelParams.wSquared = 1e-45;  // the initial displacements overflow single precision
  EXPECT_EQ(RunWindowProgram(1, arguments, overflowing), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "floating-point fault: overflow at t = 0");
  // No form may be left behind after the failed construction.
  EXPECT_EQ(Form1, nullptr);
}

TEST(WindowProgramTest, ACloseDuringTheRun_EndsTheProgramWithStatusZero) {
  StartOffscreenApplication();
  // Handled by the first refresh's event processing; the event loop must
  // then not wait for anything.
  QTimer::singleShot(0, [] { Form1->close(); });
  // Returning at all shows that the close ended the run, and the status must be zero.
  EXPECT_EQ(RunWindowProgram(1, arguments, Chainsim101Profile), 0);
}

}  // namespace
