// chainsim-pictures FILE DIR [REPORT_FD]: draws the pictures of a run from
// its data file. chainsim starts it for --plot and for its plot command, in
// a process of its own under limits (see cli/contained_pictures.h). Exit
// status 2: the data file is bad or cannot be read; 1: drawing failed.
// chainsim-pictures --summary SUMMARY DIR: the pictures of a sweep from the
// summary that sweep collect wrote.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/batch_run.h"
#include "cli/contained_pictures.h"
#include "pictures/run_pictures.h"
#include "pictures/sweep_pictures.h"
#include "store/data_file_reader.h"
#include "sweep/sweep_summary.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--summary") {
    try {
      DrawSweepPictures(ReadSweepSummary(argv[2]), argv[3]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "chainsim: error: pictures: %s\n", error.what());
      return ExitFailed;
    }
    return ExitCompleted;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: chainsim-pictures FILE DIR [REPORT_FD]\n");
    return ExitUsage;
  }
  RunRecord record;
  try {
    std::error_code error;
    BeginReadingLimit(std::filesystem::file_size(argv[1], error));
    record = ReadRunRecord(argv[1]);
    EndReadingLimit();
    // A file without rows is whole (a run killed before its first flush
    // leaves one), but a file the pictures cannot use.
    if (record.Rows() == 0) throw DataFileError("dataset t has no rows: no refresh to draw");
  } catch (const DataFileError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  } catch (const std::exception& error) {
    // Beyond the memory this program may take (std::bad_alloc), or the
    // HDF5 library's own failure.
    std::fprintf(stderr, "chainsim: error: the data file %s could not be read: %s\n", argv[1],
                 error.what());
    return ExitUsage;
  }
  if (argc == 4) {
    // chainsim waits for this before it gives the drawing its own time.
    const int report = std::atoi(argv[3]);
    if (write(report, &ReadReport, 1) != 1) return ExitFailed;
  }
  try {
    DrawRunPictures(record, argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chainsim: error: pictures: %s\n", error.what());
    return ExitFailed;
  }
  return ExitCompleted;
}
