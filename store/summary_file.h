#pragma once

#include <string>

#include "store/summary_record.h"

/// The bytes of the summary's summary.h5 (store/summary_layout.h), formed in
/// memory so that the caller writes them whole: a disk that fills then fails
/// the caller's own write, which leaves no damaged file, and never one inside
/// HDF5, whose clean-up at exit would crash on the file. path names the file
/// in errors. Throws std::runtime_error.
std::string SummaryFileImage(const std::string& path, const SweepSummary& summary);

/// Reads a summary.h5 as collect or an ensemble wrote it. Every size the
/// file states is held to the layout before a value is placed: a column of
/// one value a point, as many as the first column, which no more than the
/// file can hold; the axes together as many values as there are points.
/// Throws std::runtime_error ("cannot read PATH: ...") naming what is wrong.
SweepSummary ReadSweepSummary(const std::string& path);
