#pragma once

#include <functional>
#include <string>

#include "core/stop_token.h"
#include "store/data_file_reader.h"

/// The record read() reads from the data file at path, read in a contained
/// reader (store/contained_read.h) as the pictures read a file: damage that
/// crashes the HDF5 library or sends it into a loop ends the reader, never
/// the viewer and its window. The reader hands the record over through an
/// anonymous file in memory, so that neither side holds it twice. Throws
/// DataFileError, read()'s own or one naming what happened to the reader
/// (the token's stop among it).
RunRecord ReadRunRecordContained(const std::string& path, const std::function<RunRecord()>& read,
                                 const StopToken& stop);
