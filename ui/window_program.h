#pragma once

#include "profiles/program_profile.h"

/// Whether a window can be opened: a non-X platform is chosen, or the X
/// display can be reached.
bool DisplayAvailable();

/// The body of a window program's entry point: creates the application and
/// the main window, whose construction performs the run, then runs the event
/// loop until the window is closed. An error that ends the construction is
/// shown in the error box. Returns the exit status: 0, or 1 after an error
/// or without a display (one line on standard error).
int RunWindowProgram(int argc, char* argv[], const ProgramProfile& profile);
