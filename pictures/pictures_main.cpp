// chainsim-pictures FILE DIR [REPORT_FD] [OPTIONS]: draws the pictures of a
// run from its data file. chainsim starts it for --plot and for its plot
// command, in a process of its own under limits (see
// cli/contained_pictures.h). Exit status 2: the data file is bad or cannot be
// read, or an option is; 1: drawing failed.
// chainsim-pictures --summary SUMMARY DIR [OPTIONS]: the pictures of a sweep
// from the summary that sweep collect wrote (exit status 2: the summary
// cannot be read or its columns disagree).
// OPTIONS: --format LIST, --time-axis log|linear|auto, --contour NAME=LEVELS
// (see pictures/picture_options.h).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/picture_options.h"
#include "pictures/run_pictures.h"
#include "pictures/sweep_pictures.h"
#include "process/exit_status.h"
#include "store/data_file_checks.h"
#include "store/data_file_reader.h"
#include "store/picture_reading.h"
#include "sweep/sweep_summary.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  PictureOptions options;
  try {
    options = ParsePictureOptions(std::vector<std::string>(argv + 1, argv + argc), args);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  }
  if (args.size() == 3 && args[0] == "--summary") {
    SweepSummary summary;
    try {
      summary = ReadSweepSummary(args[1]);
    } catch (const std::exception& error) {
      // A summary it cannot use, as for a data file.
      std::fprintf(stderr, "chainsim: error: %s\n", error.what());
      return ExitUsage;
    }
    try {
      DrawSweepPictures(summary, args[2], options);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "chainsim: error: pictures: %s\n", error.what());
      return ExitFailed;
    }
    return ExitCompleted;
  }
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: chainsim-pictures FILE DIR [REPORT_FD] [OPTIONS]\n");
    return ExitUsage;
  }
  // chainsim gives the reading a deadline from its last sign of progress:
  // a file read row by row may take as long as its size needs, but a
  // reader that stops advancing is ended.
  const int report = args.size() == 3 ? std::atoi(args[2].c_str()) : -1;
  auto lastProgress = std::chrono::steady_clock::now();
  const auto progress = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (report < 0 || now - lastProgress < std::chrono::milliseconds(500)) return;
    lastProgress = now;
    if (write(report, &ReadProgress, 1) != 1) std::_Exit(ExitFailed);
  };
  RunRecord record;
  RunSiteRows rows;
  try {
    BeginReadingLimit();
    // The per-site rows are read a block at a time and kept only as the
    // pictures' cells; the displacement rows are not read at all.
    record = ReadRunRecordWithoutSiteRows(args[0]);
    // A file without rows is whole (a run killed before its first flush
    // leaves one), but a file the pictures cannot use.
    if (record.Rows() == 0) throw DataFileError("dataset t has no rows: no refresh to draw");
    rows = GatherSiteRows(record, options.timeAxis,
                          [&](const std::function<void(const double*)>& visit) {
                            ForEachProbabilityRow(args[0], [&](const double* row) {
                              visit(row);
                              progress();
                            });
                          });
    EndReadingLimit();
  } catch (const DataFileError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  } catch (const std::bad_alloc&) {
    // The values read are within the budget: the library asked for more
    // than a whole file needs, or the machine has no more memory.
    std::fprintf(stderr,
                 "chainsim: error: the data file %s could not be read within the %llu MiB the "
                 "reader may take\n",
                 args[0].c_str(), static_cast<unsigned long long>((ReadBudgetBytes >> 20) + 64));
    return ExitUsage;
  } catch (const std::exception& error) {
    // The HDF5 library's own failure.
    std::fprintf(stderr, "chainsim: error: the data file %s could not be read: %s\n",
                 args[0].c_str(), error.what());
    return ExitUsage;
  }
  // chainsim waits for this before it gives the drawing its own time.
  if (report >= 0 && write(report, &ReadReport, 1) != 1) return ExitFailed;
  try {
    DrawRunPictures(record, rows, args[1], options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chainsim: error: pictures: %s\n", error.what());
    return ExitFailed;
  }
  return ExitCompleted;
}
