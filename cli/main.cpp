// chainsim: the batch runner. Runs a program's simulation without a window.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/data_file_reader.h"
#include "cli/run_settings.h"

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return ExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return ExitFailed;
}

/// Makes the picture folder, or says why it cannot be one.
std::string PreparePictureFolder(const std::string& folder) {
#ifdef CHAINSIM_PICTURES
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) {
    return "--plot " + folder + ": cannot create the folder" +
           (error ? ": " + error.message() : std::string());
  }
  return "";
#else
  (void)folder;
  return "--plot: this chainsim was built without the window programs' charts";
#endif
}

/// Draws the pictures of the run in the data file with chainsim-pictures,
/// the program beside this one; returns the exit status.
int DrawPictures(const std::string& dataFile, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string drawer = (self.parent_path() / "chainsim-pictures").string();
  if (error) return Failure("pictures: cannot find chainsim-pictures: " + error.message());
  std::vector<char*> argv = {const_cast<char*>(drawer.c_str()), const_cast<char*>(dataFile.c_str()),
                             const_cast<char*>(folder.c_str()), nullptr};
  std::fflush(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, drawer.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return Failure("pictures: cannot start " + drawer);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : ExitFailed;
}

/// A data file in the temporary folder for a run that draws pictures
/// without keeping its data; empty if none can be made.
std::string TemporaryDataFile() {
  std::string path = (std::filesystem::temp_directory_path() / "chainsim-XXXXXX.h5").string();
  const int descriptor = mkstemps(path.data(), 3);
  if (descriptor < 0) return "";
  close(descriptor);
  return path;
}

/// The vector code CHAINSIM_VECTOR_CODE names, if it is set, into the
/// request; or says why it cannot be used.
std::string ChooseVectorCode(BatchRequest& request) {
  const char* name = std::getenv("CHAINSIM_VECTOR_CODE");
  if (name == nullptr || *name == '\0') return "";
  const std::optional<VectorCode> code = VectorCodeNamed(name);
  if (!code) {
    return std::string("CHAINSIM_VECTOR_CODE=") + name + ": must be sse2, avx2 or avx512";
  }
  if (!HasVectorCode(*code)) {
    return std::string("CHAINSIM_VECTOR_CODE=") + name + ": this processor cannot run it";
  }
  request.vectorCode = code;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Batch runs of the chain simulator, without a window."};
  app.name("chainsim");
  app.require_subcommand(1);

  std::string profileName;
  int32_t steps = NoStepLimit;
  std::vector<std::string> settings;
  BatchRequest request;

  CLI::App* run = app.add_subcommand("run", "Run one program's simulation.");
  run->add_option("PROFILE", profileName, "chainsim101, chainsim171, chainsim201 or chainsim71")
      ->required();
  run->add_option("--steps", steps, "End after this many committed steps")
      ->check(CLI::NonNegativeNumber);
  run->add_option("--set", settings, "Override a parameter, NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  std::string precision = "exact";
  run->add_option("--precision", precision,
                  "exact (x87 extended, as the window programs) or double (vectorised)")
      ->check(CLI::IsMember({"exact", "double"}));
  run->add_option("--state-out", request.stateOut, "Write the final state to this file");
  CLI::Option* records =
      run->add_option("--records", request.records, "Write one CSV line per refresh to this file");
  run->add_flag("--diagnostics", request.diagnostics,
                "Add X, P and the energies to every line of --records")
      ->needs(records);
  CLI::Option* output =
      run->add_option("--output", request.output, "Write the run's data to this HDF5 file");
  std::string fields = "probability";
  run->add_option("--fields", fields, "Per-site values in --output: probability or all")
      ->check(CLI::IsMember({"probability", "all"}))
      ->needs(output);
  run->add_option("--every", request.every, "Keep every M-th refresh in --output (default 1)")
      ->check(CLI::PositiveNumber)
      ->needs(output);
  bool quiet = false;
  run->add_flag("--quiet", quiet, "No progress line on standard error");
  std::string plotFolder;
  run->add_option("--plot", plotFolder, "Draw PNG pictures of the run into this folder");

  std::string plotFile;
  std::string plotFileFolder;
  CLI::App* plot = app.add_subcommand("plot", "Draw the pictures of a run from its data file.");
  plot->add_option("FILE", plotFile, "A data file written by run --output")->required();
  plot->add_option("--plot", plotFileFolder, "Draw PNG pictures into this folder")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return Usage(error.what());
  }

  if (plot->parsed()) {
    if (const std::string problem = PreparePictureFolder(plotFileFolder); !problem.empty()) {
      return Usage(problem);
    }
    try {
      ReadRunRecord(plotFile);
    } catch (const DataFileError& error) {
      return Usage(error.what());
    }
    return DrawPictures(plotFile, plotFileFolder);
  }

  const ProgramProfile* profile = FindProfile(profileName);
  if (profile == nullptr) return Usage("unknown profile '" + profileName + "'");
  request.profile = *profile;
  request.precision = *PrecisionNamed(precision);
  if (request.precision == Precision::Double) {
    if (const std::string problem = ChooseVectorCode(request); !problem.empty()) {
      return Usage(problem);
    }
  }
  request.stepLimit = steps;
  request.fields = fields == "all" ? DataFields::All : DataFields::Probability;
  request.progress = !quiet && isatty(STDERR_FILENO) == 1;
  try {
    for (const std::string& setting : settings) ApplySetting(request.profile, setting);
    CheckRunnable(request.profile);
  } catch (const UsageError& error) {
    return Usage(error.what());
  }
  if (plotFolder.empty()) return ExecuteBatchRun(request);

  // The pictures are drawn from the run's data file, a temporary one if the
  // run keeps none.
  if (const std::string problem = PreparePictureFolder(plotFolder); !problem.empty()) {
    return Usage(problem);
  }
  const bool temporary = request.output.empty();
  if (temporary) {
    request.output = TemporaryDataFile();
    if (request.output.empty()) return Failure("--plot: cannot create a temporary data file");
  }
  int status = ExecuteBatchRun(request);
  if (status == ExitCompleted || status == ExitCutOff || status == ExitInterrupted) {
    const int drawn = DrawPictures(request.output, plotFolder);
    if (drawn != ExitCompleted) status = drawn;
  }
  if (temporary) std::filesystem::remove(request.output);
  return status;
}
