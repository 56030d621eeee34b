#pragma once

#include <functional>
#include <string>

#include "core/stop_token.h"
#include "store/contained_read.h"
#include "store/data_file_reader.h"
#include "viewer/view_frame.h"

/// What a replay reads of a data file before it shows it: the record
/// without its per-site rows and row columns, and the space-time map and
/// the time series of every row, already brought to the map's bounds.
struct ReplayStart {
  RunRecord record;
  FrameHistory history;
};

/// What read() reads from the data file at path, read in a contained
/// reader (store/contained_read.h) as the pictures read a file: damage that
/// crashes the HDF5 library or sends it into a loop ends the reader, never
/// the viewer and its window. The reader hands what it read over through an
/// anonymous file in memory, so that neither side holds it twice. Throws
/// DataFileError, read()'s own or one naming what happened to the reader
/// (the token's stop among it).
ReplayStart ReadReplayStartContained(const std::string& path,
                                     const std::function<ReplayStart()>& read,
                                     const StopToken& stop);

/// Throws DataFileError unless the contained read of path ended Read:
/// its refusal, or what happened to its reader.
void RefuseUnlessRead(const ContainedRead& reader, const std::string& path);
