#pragma once

#include <cstdint>

#include "core/chain.h"
#include "core/stop_token.h"
#include "run/run_loop.h"
#include "service/run_outcome.h"

/// Runs the chain's time loop from where it stands to its end, telling the
/// observer, until the chain has made stepLimit steps in all (steps it made
/// before included; a limit it has reached already makes none) or the stop
/// token is requested. Prints nothing; an observer's exception goes on to
/// the caller, whose files it concerns.
RunOutcome RunChain(Chain& chain, RunObserver& observer, const StopToken& stop,
                    int32_t stepLimit = NoStepLimit);
