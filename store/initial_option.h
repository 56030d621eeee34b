#pragma once

#include <string>
#include <string_view>

#include "core/initial_condition.h"
#include "core/stop_token.h"

/// An --initial choice as the command line gives it, with the file a
/// `state:` choice read and that file's SHA-256.
struct InitialChoice {
  InitialCondition condition;
  std::string text;    // as given: it names the initial condition in files
  std::string sha256;  // of the state file, for state:FILE
};

/// Parses StaggeredPhase, FlatReal, site:K, gaussian:CENTER:WIDTH:K0 or
/// state:FILE (a --state-out file or a data file, whose final_state is
/// taken). Throws UsageError naming what is wrong: the form, a number, a
/// missing or unreadable file, a file that is none of those two kinds.
/// The ranges that depend on the chain (K, the state's size) are checked
/// against it by RefusalOf. The forms without a file are ParseInitialText's
/// (cli/initial_text.h). A data file is read in a contained reader, which a
/// stop requested of `stop` ends; without a token only its time limit does.
InitialChoice ParseInitial(std::string_view text, const StopToken* stop = nullptr);
