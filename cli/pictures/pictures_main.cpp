// chainsim-pictures FILE DIR: draws the pictures of a run from its data file.
// chainsim-pictures --summary SUMMARY DIR: those of a sweep from its summary.
// chainsim starts it for --plot, for its plot command and for sweep collect.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/batch_run.h"
#include "cli/data_file_reader.h"
#include "cli/pictures/run_pictures.h"
#include "cli/pictures/sweep_pictures.h"
#include "cli/sweep/sweep_summary.h"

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
  if (argc != 3) {
    std::fprintf(stderr, "usage: chainsim-pictures FILE DIR\n");
    return ExitUsage;
  }
  RunRecord record;
  try {
    record = ReadRunRecord(argv[1]);
  } catch (const DataFileError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  }
  try {
    DrawRunPictures(record, argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chainsim: error: pictures: %s\n", error.what());
    return ExitFailed;
  }
  return ExitCompleted;
}
