// chainsim: the batch runner. Runs a program's simulation without a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/contained_pictures.h"
#include "cli/output_paths.h"
#include "cli/resume_point.h"
#include "cli/stop_signals.h"
#include "cli/sweep/sweep_command.h"
#include "profiles/run_settings.h"

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return ExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return ExitFailed;
}

/// Whether this chainsim can draw pictures, or why not.
std::string PicturesProblem() {
#ifdef CHAINSIM_PICTURES
  return "";
#else
  return "--plot: this chainsim was built without the window programs' charts";
#endif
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

/// Draws the pictures of a data file into a folder made for them, and
/// removes that folder again if nothing was drawn into it.
int DrawInto(PictureFolder& folder, const std::string& dataFile) {
  try {
    folder.Make();
  } catch (const OutputError& error) {
    return Failure(error.what());
  }
  const int status = DrawPicturesContained(dataFile, folder.path(), PictureLimitsFromEnvironment());
  if (status != ExitCompleted) folder.RemoveIfEmpty();
  return status;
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

/// A command line of `chainsim --help` that works as written.
struct Example {
  CLI::App* command;
  const char* line;
};

/// Puts the examples, one a subcommand, under the help of the program and
/// under the help of each subcommand its own. Together they work as written
/// in an empty folder, in this order, each in a few seconds.
void AddExamples(CLI::App& app, CLI::App& sweep, const std::vector<Example>& examples) {
  std::string all;
  std::string sweeps;
  for (const Example& example : examples) {
    const std::string line = std::string("\n  ") + example.line;
    all += line;
    if (example.command->get_parent() == &sweep) sweeps += line;
    example.command->footer("Example:" + line);
  }
  app.footer("Examples (in an empty folder, in this order, a few seconds each):" + all);
  sweep.footer("Examples (in this order):" + sweeps);
}

}  // namespace

/// The whole program; a sweep runs its points with it in forked copies.
int ChainsimMain(int argc, char** argv) {
  CatchStopSignals();
  CLI::App app{"Batch runs of the chain simulator, without a window."};
  app.name("chainsim");
  app.require_subcommand(1);

  std::string profileName;
  int32_t steps = NoStepLimit;
  std::vector<std::string> settings;
  BatchRequest request;

  CLI::App* run = app.add_subcommand("run", "Run one program's simulation.");
  CLI::Option* profileOption = run->add_option(
      "PROFILE", profileName, "chainsim101, chainsim171, chainsim201 or chainsim71");
  run->add_option("--steps", steps, "End after this many committed steps")
      ->check(CLI::Range(0, std::numeric_limits<int32_t>::max()));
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
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()))
      ->needs(output);
  std::string initial;
  run->add_option("--initial", initial,
                  "Start from StaggeredPhase, FlatReal, site:K, gaussian:CENTER:WIDTH:K0 or "
                  "state:FILE");
  run->add_option("--resume", request.resume,
                  "Continue the run this data file holds from its checkpoint, in place");
  bool quiet = false;
  run->add_flag("--quiet", quiet, "No progress line on standard error");
  std::string plotFolder;
  run->add_option("--plot", plotFolder, "Draw PNG pictures of the run into this folder");

  std::string plotFile;
  std::string plotFileFolder;
  CLI::App* plot = app.add_subcommand("plot", "Draw the pictures of a run from its data file.");
  plot->add_option("FILE", plotFile, "A data file written by run --output")->required();
  plot->add_option("--plot", plotFileFolder, "Draw PNG pictures into this folder")->required();

  SweepCommand sweep;
  sweep.entry = ChainsimMain;
  AddSweepCommands(app, sweep);
  AddExamples(app, *sweep.sweep,
              {{run, "chainsim run chainsim71 --set Max_t=500 --output run.h5 --plot pictures"},
               {plot, "chainsim plot run.h5 --plot pictures"},
               {sweep.plan,
                "chainsim sweep plan chainsim71 --vary eta=0.2:1.6:8 --vary kappa=0.5:4:8 "
                "--set Max_t=300 --out grid"},
               {sweep.run, "chainsim sweep run grid"},
               {sweep.collect, "chainsim sweep collect grid"},
               {sweep.slurm, "chainsim sweep slurm grid --tasks 8 --time 00:10:00"}});

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return Usage(error.what());
  }

  if (sweep.sweep->parsed()) return RunSweepCommand(sweep);

  if (plot->parsed()) {
    // The file itself is read only by the picture program (see
    // DrawPicturesContained).
    if (const std::string problem = PicturesProblem(); !problem.empty()) return Usage(problem);
    std::error_code error;
    if (!std::filesystem::is_regular_file(plotFile, error))
      return Usage("no data file " + plotFile);
    std::optional<PictureFolder> folder;
    try {
      folder.emplace(plotFileFolder);
    } catch (const OutputError& error) {
      return Usage(error.what());
    }
    return DrawInto(*folder, plotFile);
  }

  if (!request.resume.empty()) {
    // Everything the run is comes from its file.
    if (profileOption->count() > 0) {
      return Usage("--resume " + request.resume +
                   ": PROFILE cannot be given; the run's own is in its file");
    }
    for (const char* option : {"--set", "--initial", "--output", "--fields", "--every"}) {
      if (run->count(option) > 0) {
        return Usage("--resume " + request.resume + ": " + option +
                     " cannot be given; the run's own are in its file");
      }
    }
    try {
      const ResumePoint point = ReadResumePoint(request.resume);
      if (run->count("--precision") > 0 && *PrecisionNamed(precision) != point.precision) {
        throw UsageError("--resume " + request.resume + ": the run is in " +
                         PrecisionName(point.precision) + " arithmetic, not " + precision);
      }
      if (steps <= point.checkpoint.steps) {
        throw UsageError("--steps " + std::to_string(steps) + ": the run has made " +
                         std::to_string(point.checkpoint.steps) + " steps already");
      }
      request.profile = point.profile;
      request.fields = point.fields;
      request.every = point.every;
      request.resumeFrom = point.checkpoint;
      precision = PrecisionName(point.precision);
    } catch (const UsageError& error) {
      return Usage(error.what());
    }
  } else {
    if (profileOption->count() == 0) return Usage("run: PROFILE is required (or --resume FILE)");
    const ProgramProfile* profile = FindProfile(profileName);
    if (profile == nullptr) return Usage("unknown profile '" + profileName + "'");
    request.profile = *profile;
    request.fields = fields == "all" ? DataFields::All : DataFields::Probability;
  }
  request.precision = *PrecisionNamed(precision);
  if (request.precision == Precision::Double) {
    if (const std::string problem = ChooseVectorCode(request); !problem.empty()) {
      return Usage(problem);
    }
  }
  request.stepLimit = steps;
  request.progress = !quiet && isatty(STDERR_FILENO) == 1;
  try {
    for (const std::string& setting : settings) ApplySetting(request.profile, setting);
    CheckRunnable(request.profile);
    if (!initial.empty()) {
      request.initial = ParseInitial(initial);
      const InitialCondition& condition = request.initial.condition;
      if (condition.kind == InitialCondition::Kind::Scheme) {
        request.profile.initialScheme = condition.scheme;
      }
      const Chain trial(ModelParamsOf(request.profile));
      if (const std::string why = RefusalOf(condition, trial); !why.empty()) {
        throw UsageError("--initial " + initial + ": " + why);
      }
    }
  } catch (const UsageError& error) {
    return Usage(error.what());
  }
  // Every output is checked before the run, and none may be another.
  std::optional<PictureFolder> pictures;
  try {
    CheckDistinctOutputs({{"--output", request.output},
                          {"--resume", request.resume},
                          {"--records", request.records},
                          {"--state-out", request.stateOut},
                          {"--plot", plotFolder}});
    if (!plotFolder.empty()) {
      if (const std::string problem = PicturesProblem(); !problem.empty()) return Usage(problem);
      pictures.emplace(plotFolder);
    }
  } catch (const OutputError& error) {
    return Usage(error.what());
  }
  if (!pictures) return ExecuteBatchRun(request);

  // The pictures are drawn from the run's data file, a temporary one if the
  // run keeps none.
  const bool temporary = request.output.empty() && request.resume.empty();
  if (temporary) {
    request.output = TemporaryDataFile();
    if (request.output.empty()) return Failure("--plot: cannot create a temporary data file");
  }
  int status = ExecuteBatchRun(request);
  const int signalsBefore = StopSignalReceived();
  bool keep = false;
  if (status == ExitCompleted || status == ExitCutOff ||
      (StopSignalReceived() != 0 && status == StopSignalStatus())) {
    const int drawn = DrawInto(*pictures, request.resume.empty() ? request.output : request.resume);
    if (drawn != ExitCompleted) status = drawn;
    // A run whose pictures failed keeps its data, unless a stop signal
    // ended the drawing.
    keep = drawn != ExitCompleted && StopSignalReceived() == signalsBefore;
  }
  if (temporary && keep) {
    std::fprintf(stderr, "chainsim: the run's data is kept in %s\n", request.output.c_str());
  } else if (temporary) {
    std::filesystem::remove(request.output);
  }
  return status;
}

int main(int argc, char** argv) { return ChainsimMain(argc, argv); }
