#pragma once

#include <optional>
#include <string>

#include "service/run_request.h"

/// What `chainsim view` was asked: a new run to watch, or a data file to
/// replay, and how the window ends.
struct ViewCommand {
  RunRequest run;          // a run to watch, when replay is empty
  std::string replay;      // a data file to replay
  double pace = 0;         // simulated time per second; 0 as fast as possible
  bool exitAtEnd = false;  // close the window once the run has ended
  std::string exportTo;    // write the view to this PNG or PDF, then close
};

/// Parses the arguments (the program's name first) as `chainsim run` parses
/// a new run's, plus the viewer's own; throws UsageError. nullopt after
/// --help, which it prints.
std::optional<ViewCommand> ParseViewCommand(int argc, const char* const* argv);
