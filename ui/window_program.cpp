/*
 * Starts a window program. It first checks that a display can be reached, so that a run without
 * one fails with a single line on standard error. It then runs the Qt application around a TForm1
 * built from the profile.
 */
#include "ui/window_program.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "ui/form1.h"
#include "ui/platform/application.h"

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool xcbChosen = platform != nullptr && std::string_view(platform).starts_with("xcb");
  // An explicitly chosen platform other than X, such as offscreen, counts as available without a
  // probe.
  if (platform != nullptr && *platform != '\0' && !xcbChosen) return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!xcbChosen && wayland != nullptr && *wayland != '\0') return true;
  // A null display name makes xcb_connect use DISPLAY; the connection only tests reachability and
  // is dropped at once.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

int RunWindowProgram(int argc, char* argv[], const ProgramProfile& profile) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "%s: no display to open the window on (DISPLAY is not set or not reachable)\n",
                 profile.name);
    return 1;
  }
  Application.Initialize(argc, argv);
  int status = 0;
  try {
    const auto form = std::make_unique<TForm1>(profile);
    Application.Run();
  } catch (const std::exception& error) {
    Application.ShowException(error.what());
    status = 1;
  } catch (...) {
    Application.ShowException("");
    status = 1;
  }
  // Finish runs after an error as well as after a normal run.
  Application.Finish();
  return status;
}
