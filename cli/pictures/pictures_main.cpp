// chainsim-pictures FILE DIR: draws the pictures of a run from its data file.
// chainsim starts it for --plot and for its plot command.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/batch_run.h"
#include "cli/data_file_reader.h"
#include "cli/pictures/run_pictures.h"

int main(int argc, char** argv) {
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
