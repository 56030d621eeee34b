#pragma once

#include "profiles/program_profile.h"
#include "run/run_loop.h"

/// The one run of a program, from the window setup to the final profile:
/// prepares the parameters and the initial state between the front end's
/// setup steps, then runs the time loop.
LoopOutcome PerformRun(const ProgramProfile& profile, RunFrontEnd& frontEnd,
                       int32_t stepLimit = NoStepLimit);
