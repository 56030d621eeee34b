// chainsim: the batch runner. Runs a program's simulation without a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/contained_pictures.h"
#include "cli/helper_programs.h"
#include "cli/profile_table.h"
#include "cli/run_options.h"
#include "cli/sweep_command.h"
#include "cli/view_example.h"
#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "service/run_service.h"
#include "store/output_paths.h"
#include "store/resume_point.h"
#include "store/site_energies_file.h"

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

/// The stop of a drawing: a stop signal that came before it (the one that
/// stopped the run whose pictures these are) does not stop it, a new one does.
StopToken DrawingStop() { return StopToken(StopSignalFlag(), StopSignalReceived()); }

/// Draws the pictures of a data file into a folder made for them, and
/// removes that folder again if nothing was drawn into it.
int DrawInto(PictureFolder& folder, const std::string& dataFile,
             const std::vector<std::string>& options, const StopToken& stop) {
  try {
    folder.Make();
  } catch (const OutputError& error) {
    return Failure(error.what());
  }
  const int status =
      DrawPicturesContained(dataFile, folder.path(), PictureLimitsFromEnvironment(), stop, options);
  if (status != ExitCompleted) folder.RemoveIfEmpty();
  return status;
}

/// How the pictures of a run are drawn: the picture program's --format,
/// --time-axis and --no-captions.
struct PictureChoice {
  std::string formats = "png";
  std::string timeAxis = "auto";
  bool noCaptions = false;

  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments = {"--format", formats, "--time-axis", timeAxis};
    if (noCaptions) arguments.push_back("--no-captions");
    return arguments;
  }
};

void AddPictureOptions(CLI::App* command, PictureChoice& choice) {
  command
      ->add_option("--format", choice.formats,
                   "Picture files: png, pdf, svg or a list such as png,pdf (default png)")
      ->check(CLI::Validator([](std::string& list) { return FormatListProblem(list); }, "LIST",
                             "format list"));
  command
      ->add_option("--time-axis", choice.timeAxis,
                   "log, linear or auto: log when the charge is trapped early (default auto)")
      ->check(CLI::IsMember({"log", "linear", "auto"}));
  command->add_flag("--no-captions", choice.noCaptions,
                    "No title and no foot line: for a figure that a caption describes");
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

/// What `chainsim run` was given, before it is checked: the request the
/// batch runner executes, and the texts it is formed from.
struct RunCommand {
  CLI::App* command = nullptr;
  RunDefinitionOptions definition;
  int32_t steps = NoStepLimit;
  bool quiet = false;
  bool progress = false;  // draw the progress line on standard error
  std::string plotFolder;
  PictureChoice pictures;
  RunRequest request;
};

void AddRunCommand(CLI::App& app, RunCommand& c) {
  CLI::App* run = app.add_subcommand("run", "Run one program's simulation.");
  c.command = run;
  AddRunDefinitionOptions(*run, c.definition, c.request);
  run->add_option("--steps", c.steps, "End after this many committed steps")
      ->check(CLI::Range(0, std::numeric_limits<int32_t>::max()));
  run->add_option("--state-out", c.request.stateOut, "Write the final state to this file");
  CLI::Option* records = run->add_option("--records", c.request.records,
                                         "Write one CSV line per refresh to this file");
  run->add_flag("--diagnostics", c.request.diagnostics,
                "Add X, P and the energies to every line of --records")
      ->needs(records);
  run->add_option("--resume", c.request.resume,
                  "Continue the run this data file holds from its checkpoint, in place");
  run->add_flag("--quiet", c.quiet, "No progress line on standard error");
  run->add_option("--plot", c.plotFolder, "Draw pictures of the run into this folder");
  AddPictureOptions(run, c.pictures);
}

/// Takes what a continued run is from its file; throws UsageError for an
/// option that would say otherwise.
void ReconcileResume(RunCommand& c, const StopToken& stop) {
  const std::string& file = c.request.resume;
  for (const CLI::Option* option : c.command->get_options()) {
    if (option->get_group() != RunDefinitionGroup || option->count() == 0) continue;
    throw UsageError("--resume " + file + ": " + option->get_name() +
                     " cannot be given; the run's own is in its file");
  }
  const ResumePoint point = ReadResumePointContained(file, stop);
  const std::string& precision = c.definition.precision;
  if (c.command->count("--precision") > 0 && *PrecisionNamed(precision) != point.precision) {
    throw UsageError("--resume " + file + ": the run is in " + PrecisionName(point.precision) +
                     " arithmetic, not " + precision);
  }
  if (c.steps <= point.checkpoint.where.steps) {
    throw UsageError("--steps " + std::to_string(c.steps) + ": the run has made " +
                     std::to_string(point.checkpoint.where.steps) + " steps already");
  }
  ContinueFrom(point, file, c.request);
}

/// Takes what a new run is from the command line; throws UsageError.
void ChooseNewRun(RunCommand& c, const StopToken& stop) {
  if (c.definition.profileOption->count() == 0)
    throw UsageError("run: PROFILE is required (or --resume FILE)");
  ChooseNewRun(c.definition, c.request, &stop);
}

/// The arithmetic, its vector code and how the run shows its progress;
/// throws UsageError.
void ChooseExecution(RunCommand& c) {
  CheckExecution(c.request);
  c.request.stepLimit = c.steps;
  c.progress = !c.quiet && isatty(STDERR_FILENO) == 1;
}

/// Checks every output before the run (none may be another) and claims the
/// picture folder; throws OutputError, or UsageError when this chainsim
/// cannot draw.
void CheckOutputs(const RunCommand& c, std::optional<PictureFolder>& pictures) {
  const RunRequest& r = c.request;
  CheckDistinctOutputs({{"--output", r.output},
                        {"--resume", r.resume},
                        {"--records", r.records},
                        {"--state-out", r.stateOut},
                        {"--plot", c.plotFolder}});
  if (c.plotFolder.empty()) return;
  if (const std::string problem = PicturesProblem(); !problem.empty()) throw UsageError(problem);
  pictures.emplace(c.plotFolder);
}

/// Runs, then draws the pictures from the run's data file, a temporary one
/// if the run keeps none.
int ExecuteWithPictures(RunRequest request, bool progress, PictureFolder& pictures,
                        const std::vector<std::string>& options) {
  const bool temporary = request.output.empty() && request.resume.empty();
  if (temporary) {
    request.output = TemporaryDataFile();
    if (request.output.empty()) return Failure("--plot: cannot create a temporary data file");
  }
  int status = ExecuteBatchRun(request, progress);
  const StopToken drawing = DrawingStop();
  bool keep = false;
  if (status == ExitCompleted || status == ExitCutOff ||
      (StopSignalReceived() != 0 && status == StopSignalStatus())) {
    const int drawn = DrawInto(pictures, request.resume.empty() ? request.output : request.resume,
                               options, drawing);
    if (drawn != ExitCompleted) status = drawn;
    // A run whose pictures failed keeps its data, unless a stop signal
    // ended the drawing.
    keep = drawn != ExitCompleted && !drawing.Requested();
  }
  if (temporary && keep) {
    std::fprintf(stderr, "chainsim: the run's data is kept in %s\n", request.output.c_str());
  } else if (temporary) {
    std::filesystem::remove(request.output);
  }
  return status;
}

/// `chainsim run`: parse, reconcile a continued run with its file, check,
/// execute.
int Run(RunCommand& c, const StopToken& stop) {
  std::optional<PictureFolder> pictures;
  c.request.stop = &stop;
  try {
    if (c.request.resume.empty()) {
      ChooseNewRun(c, stop);
    } else {
      ReconcileResume(c, stop);
    }
    ChooseExecution(c);
    CheckOutputs(c, pictures);
  } catch (const UsageError& error) {
    return Usage(error.what());
  } catch (const OutputError& error) {
    return Usage(error.what());
  }
  if (!pictures) return ExecuteBatchRun(c.request, c.progress);
  return ExecuteWithPictures(c.request, c.progress, *pictures, c.pictures.Arguments());
}

struct PlotCommand {
  CLI::App* command = nullptr;
  std::string file;
  std::string folder;
  PictureChoice pictures;
};

void AddPlotCommand(CLI::App& app, PlotCommand& c) {
  c.command = app.add_subcommand("plot", "Draw the pictures of a run from its data file.");
  c.command->add_option("FILE", c.file, "A data file written by run --output")->required();
  c.command->add_option("--plot", c.folder, "Draw the pictures into this folder")->required();
  AddPictureOptions(c.command, c.pictures);
}

/// `chainsim plot`. The file itself is read only by the picture program
/// (see DrawPicturesContained).
int Plot(const PlotCommand& c) {
  if (const std::string problem = PicturesProblem(); !problem.empty()) return Usage(problem);
  std::error_code error;
  if (!std::filesystem::is_regular_file(c.file, error)) return Usage("no data file " + c.file);
  std::optional<PictureFolder> folder;
  try {
    folder.emplace(c.folder);
  } catch (const OutputError& error) {
    return Usage(error.what());
  }
  return DrawInto(*folder, c.file, c.pictures.Arguments(), DrawingStop());
}

/// Whether this chainsim was built with the viewer, or why not.
std::string ViewerProblem() {
#ifdef CHAINSIM_VIEWER
  return "";
#else
  return "view: this chainsim was built without the window programs";
#endif
}

/// `chainsim view`: becomes chainsim-view, a helper program (HelperProgram), with
/// the same arguments, so that chainsim itself never loads Qt and the
/// viewer's exit status and signals are the command's own.
int View(const CLI::App& view) {
  if (const std::string problem = ViewerProblem(); !problem.empty()) return Usage(problem);
  std::error_code error;
  const std::string viewer = HelperProgram("chainsim-view", error);
  if (error) return Failure("view: cannot find chainsim-view: " + error.message());
  std::vector<std::string> arguments = view.remaining();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(viewer.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(viewer.c_str(), argv.data());
  return Failure("view: cannot start " + viewer + ": " + std::strerror(errno));
}

}  // namespace

/// The whole program.
int ChainsimMain(int argc, char** argv) {
  CatchStopSignals();
  // What a stop signal asks of everything below: only here is it read.
  const StopToken signalled(StopSignalFlag());
  CLI::App app{"Batch runs of the chain simulator, without a window."};
  app.name("chainsim");
  app.require_subcommand(1);
  RunCommand run;
  AddRunCommand(app, run);
  PlotCommand plot;
  AddPlotCommand(app, plot);
  CLI::App* profiles = app.add_subcommand(
      "profiles", "Print the four programs' parameter values, with the window's symbols.");
  CLI::App* view = app.add_subcommand(
      "view", "Watch a run in a window, or replay a data file: PROFILE [run options] or FILE.h5.");
  view->prefix_command();
  view->set_help_flag();
  SweepCommand sweep;
  AddSweepCommands(app, sweep);
  AddExamples(
      app, *sweep.sweep,
      {{run.command, "chainsim run chainsim71 --set Max_t=500 --output run.h5 --plot pictures"},
       {plot.command, "chainsim plot run.h5 --plot pictures"},
       {view, ViewExample},
       {profiles, "chainsim profiles"},
       {sweep.plan,
        "chainsim sweep plan chainsim71 --vary eta=0.2:1.6:8 --vary kappa=0.5:4:8 "
        "--set Max_t=300 --out grid"},
       {sweep.run, "chainsim sweep run grid"},
       {sweep.collect, "chainsim sweep collect grid"},
       {sweep.slurm, "chainsim sweep slurm grid --tasks 8 --time 00:10:00"},
       {sweep.status, "chainsim sweep status grid"}});

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return Usage(error.what());
  }
  if (sweep.sweep->parsed()) return RunSweepCommand(sweep, signalled);
  if (plot.command->parsed()) return Plot(plot);
  if (view->parsed()) return View(*view);
  if (profiles->parsed()) {
    std::fputs(ProfileTable().c_str(), stdout);
    return ExitCompleted;
  }
  return Run(run, signalled);
}

int main(int argc, char** argv) { return ChainsimMain(argc, argv); }
