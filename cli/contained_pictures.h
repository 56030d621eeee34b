#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stop_token.h"

/// How far chainsim lets the picture program go. A data file may come from
/// anywhere, and what the checks cannot catch (a file damaged so that the
/// HDF5 library itself crashes or loops) must still end in a clear error:
/// the file is read only in the picture program's process, under these
/// limits, and chainsim ends that process by its id when time is up.
struct PictureLimits {
  int readSeconds = 60;                       // to read the data file, from its last progress
  int drawSeconds = 600;                      // to draw the pictures once it is read
  uint64_t addressSpace = uint64_t{4} << 30;  // RLIMIT_AS of the picture program
};

/// The limits, with readSeconds from the environment's CHAINSIM_READ_SECONDS
/// (a whole number of seconds, 1 or more) if it is set.
PictureLimits PictureLimitsFromEnvironment();

/// Draws the pictures of the run in dataFile into folder (which must exist)
/// with chainsim-pictures, a helper program (HelperProgram), in a process of its
/// own under the limits. Returns the exit status: 0 when every picture was
/// drawn; 2 when the data file is bad or could not be read (a reader that
/// was killed by a signal or ran out of time is named so); 1 when drawing
/// failed; when a stop is requested of the token while it runs, the
/// picture program is ended and the status is StoppedStatus's (128 + the
/// stop signal). Every status but 0 and a stop's comes with one line on
/// standard error.
/// The options are the picture program's own (--format, --time-axis), passed
/// on as given.
int DrawPicturesContained(const std::string& dataFile, const std::string& folder,
                          const PictureLimits& limits, const StopToken& stop,
                          const std::vector<std::string>& options = {});

/// Why a --format list is not one of png, pdf and svg, each at most once;
/// empty if it is.
std::string FormatListProblem(const std::string& list);
