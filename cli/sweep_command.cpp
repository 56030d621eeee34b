/*
 * Carries out the `chainsim sweep` subcommands. AddSweepCommands registers every option with CLI11
 * into one SweepCommand. RunSweepCommand then dispatches on the subcommand that was parsed. Plan
 * writes sweep.json, or checks that an existing one is the same plan. Run runs the points in this
 * process through SweepPointRuns, and Collect writes the summaries and then pictures through a
 * helper program. Status prints a report, and Slurm writes an sbatch script that it may also
 * submit. Every step reports errors as exceptions: UsageError ends as ExitUsage, any other
 * std::exception as ExitFailed, both printed on standard error.
 */
#include "cli/sweep_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/batch_run.h"
#include "cli/contained_pictures.h"
#include "cli/helper_programs.h"
#include "cli/sweep_point.h"
#include "process/subprocess.h"
#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "store/data_columns.h"
#include "store/whole_file.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_ensemble.h"
#include "sweep/sweep_run.h"
#include "sweep/sweep_slurm.h"
#include "sweep/sweep_status.h"

namespace fs = std::filesystem;

namespace {

// Used only for the --setup file, after Slurm has checked that it is a regular file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Writes a file whole, or throws naming it (see WriteFileWhole).
void WriteWhole(const std::string& path, const std::string& text) {
  // WriteFileWhole returns an errno value, 0 on success.
  if (const int error = WriteFileWhole(path, text); error != 0) {
    throw UsageError("cannot write " + path + ": " + std::strerror(error));
  }
}

/// Runs a program with these arguments and waits for it; its output is ours,
/// or read into output. Returns its exit status, 128 + the signal if one
/// ended it.
int RunChild(const std::vector<std::string>& args, std::string* output = nullptr) {
  // The pipe exists only when output is captured; otherwise the child writes to our own streams.
  std::optional<ChildPipe> pipe;
  ChildSetup setup;
  setup.input.clear();
  if (output != nullptr) {
    // A pipe that cannot be opened fails the call before any child starts.
    if (!pipe.emplace().Opened()) return ExitFailed;
    setup.outputDescriptor = pipe->WriteEnd();
  }
  Subprocess child = Subprocess::Start(args, setup);
  // The parent must drop its copy of the write end. Otherwise read would never see end-of-file
  // after the child exits, and the loop below would wait forever.
  if (pipe) pipe->CloseWriteEnd();
  if (!child.Started()) {
    std::fprintf(stderr, "chainsim: error: cannot start %s: %s\n", args[0].c_str(),
                 std::strerror(child.StartError()));
    return ExitFailed;
  }
  if (output != nullptr) {
    char buffer[4096];
    ssize_t got = 0;
    // Reads until end-of-file. An interrupted read is retried, and any other error stops reading,
    // but the child is still waited for.
    while ((got = read(pipe->ReadEnd(), buffer, sizeof buffer)) != 0) {
      if (got > 0) output->append(buffer, static_cast<size_t>(got));
      if (got < 0 && errno != EINTR) break;
    }
  }
  return child.Wait().Status();
}

// Builds the plan from the options, checks it, then writes it, or compares it with the one already
// in the folder. On success it prints the number of points.
int Plan(const SweepCommand& c, const StopToken& stop) {
  SweepPlan plan;
  plan.profile = c.profile;
  plan.fixed = c.settings;
  plan.initial = c.initial;
  plan.precision = c.precision;
  plan.fields = c.fields;
  plan.every = c.every;
  plan.compress = c.compress;
  plan.version = CHAINSIM_VERSION;
  for (const std::string& vary : c.vary) {
    // Split at the first '=', so "J=1:2:3" gives the name J and the values "1:2:3".
    const size_t equals = vary.find('=');
    if (equals == std::string::npos) throw UsageError("--vary " + vary + ": expected NAME=VALUES");
    const std::string name = vary.substr(0, equals);
    plan.varied.push_back(ParseVaried(name, vary.substr(equals + 1)));
  }
  PinInitialState(plan);
  CheckPlan(plan, stop);
  // A plan whose check was cut short is not written.
  if (stop.Requested()) return StoppedStatus(stop);
  const std::string json = PlanToJson(plan);
  const std::string path = (fs::path(c.folder) / "sweep.json").string();
  // Running plan again with the same options is accepted and rewrites nothing.
  if (fs::exists(path)) {
    // Compared as plans, so that a plan written before numbers were kept as
    // numbers is the same plan.
    if (PlanToJson(ReadPlan(c.folder, stop)) != json) {
      throw UsageError(c.folder + " holds another sweep's plan; choose another --out");
    }
  } else {
    std::error_code error;
    // The error_code overload does not throw; the is_directory check below reports any failure.
    fs::create_directories(c.folder, error);
    if (!fs::is_directory(c.folder)) throw UsageError("cannot create the folder " + c.folder);
    WriteWhole(path, json);
  }
  std::printf("%lld\n", static_cast<long long>(plan.PointCount()));
  return ExitCompleted;
}

// Runs the sweep's unfinished points in this process, several at once.
int Run(const SweepCommand& c, const StopToken& stop) {
  SweepRunOptions options;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // With no -j, uses one job per online processor, and 1 when sysconf reports none or fails (-1).
  options.jobs = c.jobs > 0 ? c.jobs : static_cast<int32_t>(processors > 0 ? processors : 1);
  if (!c.shard.empty()) options.shard = ParseShard(c.shard);
  if (c.point >= 0) options.point = c.point;
  // Progress is shown only when standard error is a terminal.
  options.progress = isatty(STDERR_FILENO) == 1;
  options.makeRun = [](const SweepPlan& plan) -> PointRun {
    // One SweepPointRuns per plan, its setup done once. Each callback holds the shared pointer, so
    // the object lives as long as any callback.
    auto runs = std::make_shared<const SweepPointRuns>(plan);
    return
        [runs](int64_t point, const std::string& file, bool continued, const StopToken& pointStop) {
          return runs->Run(point, file, continued, pointStop);
        };
  };
  // The sweep's waits return at a stop signal, to hand the stop to the
  // workers at once.
  CatchStopSignals(InterruptedCalls::Return);
  return RunSweep(c.folder, options, stop);
}

/// Draws the pictures of DIR/summary.h5 into DIR/summary with the picture
/// program `drawer`; returns its exit status.
int DrawSummaryPictures(const std::string& drawer, const std::string& folder,
                        const SweepCommand& c) {
  const std::string pictures = (fs::path(folder) / "summary").string();
  // create_directories throws on failure, which RunSweepCommand turns into ExitFailed.
  fs::create_directories(pictures);
  // For example: drawer --summary DIR/summary.h5 DIR/summary --format png, then one --contour pair
  // for each contour.
  std::vector<std::string> args = {
      drawer,   "--summary", (fs::path(folder) / "summary.h5").string(),
      pictures, "--format",  c.formats};
  for (const std::string& contour : c.contours) {
    args.push_back("--contour");
    args.push_back(contour);
  }
  if (c.noCaptions) args.push_back("--no-captions");
  return RunChild(args);
}

// Writes summary.csv and summary.h5, plus the ensemble summary when --average-over is given,
// prints the counts, then draws pictures if the helper program exists.
int Collect(const SweepCommand& c, const StopToken& stop) {
  const SweepSummary summary = CollectSweep(c.folder, stop);
  std::optional<EnsembleSummary> ensemble;
  // The averaging is done before any summary file is written.
  if (!c.averageOver.empty()) ensemble = AverageOver(summary, c.averageOver);
  WriteSweepSummary(c.folder, summary);
  if (ensemble) WriteEnsembleSummary(c.folder, *ensemble);
  int64_t failed = 0, missing = 0, damaged = 0;
  for (const PointSummary& point : summary.points) {
    // Each comparison adds 1 or 0.
    failed += point.end == "failed";
    missing += point.end == "missing";
    damaged += point.end == "damaged";
  }
  // "not finished" is the count of points whose end is "missing".
  std::printf("points: %zu, %lld failed, %lld not finished", summary.points.size(),
              static_cast<long long>(failed), static_cast<long long>(missing));
  if (damaged > 0) std::printf(", %lld damaged", static_cast<long long>(damaged));
  std::printf("\n");
  // The pictures come from a helper program, built with the window
  // programs' charts.
  std::error_code error;
  const std::string drawer = HelperProgram("chainsim-pictures", error);
  // The lookup's error is ignored; this executable test decides. Without the helper, collect still
  // succeeds with its summaries written.
  if (access(drawer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "chainsim: no pictures: this chainsim was built without the charts\n");
    return ExitCompleted;
  }
  const int status = DrawSummaryPictures(drawer, c.folder, c);
  // The means have a picture where another parameter varies beside the one
  // averaged over.
  if (status != ExitCompleted || !ensemble || ensemble->means.names.empty()) return status;
  // Draws DIR/ensemble/summary.h5 into DIR/ensemble/summary.
  return DrawSummaryPictures(drawer, (fs::path(c.folder) / "ensemble").string(), c);
}

int Status(const SweepCommand& c, const StopToken& stop) {
  const SweepStatus status = ReadSweepStatus(c.folder, stop);
  std::fputs(StatusReport(status).c_str(), stdout);
  // A sweep with points not done exits with ExitFailed, so a script can test the status.
  return status.AllDone() ? ExitCompleted : ExitFailed;
}

int Slurm(const SweepCommand& c, const StopToken& stop) {
  // An absolute, normalised folder, so the script does not depend on the working folder it is
  // submitted from.
  const std::string folder = fs::absolute(c.folder).lexically_normal().string();
  SlurmOptions options;
  options.tasks = c.tasks;
  // Reads the plan, so the folder must already hold one.
  options.points = ReadPlan(folder, stop).PointCount();
  options.time = c.time;
  options.partition = c.partition;
  options.cpusPerTask = c.cpusPerTask;
  options.memory = c.memory;
  options.account = c.account;
  options.qos = c.qos;
  options.maxRunning = c.maxRunning;
  options.extra = c.sbatchOptions;
  if (!c.setupFile.empty()) {
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as no file.
    if (!fs::is_regular_file(c.setupFile, error))
      throw UsageError("--setup: no file " + c.setupFile);
    options.setup = ReadText(c.setupFile);
  }
  // The tasks run this very chainsim, by its absolute path: the nodes need
  // not have it on their PATH.
  std::error_code unread;
  const std::string script = SlurmScript(folder, ProgramFolder(unread) + "/chainsim", options);
  fs::create_directories(fs::path(folder) / "slurm");
  const std::string path = (fs::path(folder) / "sweep.sbatch").string();
  WriteWhole(path, script);
  // Without --submit, only the script's path is printed.
  if (!c.submit) {
    std::printf("%s\n", path.c_str());
    return ExitCompleted;
  }
  std::string output;
  const int status = RunChild({"sbatch", "--parsable", path}, &output);
  // Any nonzero status, including 128 + a signal, counts as a refusal.
  if (status != 0) {
    std::fprintf(stderr, "chainsim: error: sbatch did not take %s (exit status %d)\n", path.c_str(),
                 status);
    return ExitFailed;
  }
  // --parsable prints the job id, then ";cluster" on clusters with names.
  std::printf("%s\n", output.substr(0, output.find_first_of(";\n")).c_str());
  return ExitCompleted;
}

}  // namespace

void AddSweepCommands(CLI::App& app, SweepCommand& c) {
  c.sweep = app.add_subcommand(
      "sweep", "Runs over a grid of parameters: plan, run, collect, slurm, status.");
  // Exactly one of the five subcommands must be given, which RunSweepCommand relies on.
  c.sweep->require_subcommand(1);

  c.plan = c.sweep->add_subcommand("plan", "Write the grid's plan into a folder.");
  c.plan->add_option("PROFILE", c.profile, "The program whose runs the sweep varies")->required();
  c.plan
      ->add_option("--vary", c.vary,
                   "NAME=VALUES: a list 1,2,4, a range START:STOP:COUNT or START:STOP:COUNT:log")
      ->required()
      ->allow_extra_args(false);
  c.plan->add_option("--set", c.settings, "NAME=VALUE for every point")->allow_extra_args(false);
  c.plan->add_option("--initial", c.initial, "The initial condition of every point, as for run");
  c.plan->add_option("--precision", c.precision, "exact or double (default double)")
      ->check(CLI::IsMember({"exact", "double"}));
  c.plan->add_option("--fields", c.fields, "probability or all")
      ->check(CLI::IsMember(FieldsNames()));
  c.plan->add_option("--every", c.every, "Keep every M-th refresh")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  c.plan->add_option("--compress", c.compress,
                     "How the points' files store their rows, as for run");
  c.plan->add_option("--out", c.folder, "The sweep's folder")->required();

  c.run = c.sweep->add_subcommand("run", "Run the points that are not finished.");
  c.run->add_option("DIR", c.folder, "The sweep's folder")->required();
  c.run->add_option("-j", c.jobs, "Points at once (default: one per processor)")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  c.run->add_option("--shard", c.shard, "I/K: only the points with index mod K = I");
  c.run->add_option("--point", c.point, "This point alone")
      ->check(CLI::Range(int64_t{0}, std::numeric_limits<int64_t>::max()));

  c.collect = c.sweep->add_subcommand("collect", "Summarise the finished points.");
  c.collect->add_option("DIR", c.folder, "The sweep's folder")->required();
  c.collect
      ->add_option("--format", c.formats,
                   "Picture files: png, pdf, svg or a list such as png,pdf (default png)")
      ->check(CLI::Validator([](std::string& list) { return FormatListProblem(list); }, "LIST",
                             "format list"));
  c.collect
      ->add_option("--contour", c.contours,
                   "NAME=LEVEL[,LEVEL...]: contour lines of a quantity on its maps, e.g. P=10")
      ->allow_extra_args(false);
  c.collect->add_flag("--no-captions", c.noCaptions,
                      "Pictures without title or foot line, for a caption to describe");
  c.collect->add_option("--average-over", c.averageOver,
                        "A varied parameter (seed): means and standard errors over it");

  c.slurm = c.sweep->add_subcommand("slurm", "Write (and submit) a Slurm job array.");
  c.slurm->add_option("DIR", c.folder, "The sweep's folder")->required();
  c.slurm->add_option("--tasks", c.tasks, "Tasks of the job array")->required();
  c.slurm->add_option("--time", c.time, "Time limit of a task, HH:MM:SS");
  c.slurm->add_option("--partition", c.partition, "The partition to run on");
  c.slurm->add_option("--cpus-per-task", c.cpusPerTask, "Processors of a task, its points at once")
      ->check(CLI::Range(1, 4096));
  c.slurm->add_option("--mem", c.memory, "Memory of a task, e.g. 4G");
  c.slurm->add_option("--account", c.account, "The account charged");
  c.slurm->add_option("--qos", c.qos, "The quality of service");
  c.slurm->add_option("--max-running", c.maxRunning, "At most K tasks at once (the array's %K)")
      ->check(CLI::Range(1, MaxArrayTasks));
  c.slurm
      ->add_option("--sbatch-option", c.sbatchOptions,
                   "Another #SBATCH option, \"--name=value\" (repeatable)")
      ->allow_extra_args(false);
  c.slurm->add_option("--setup", c.setupFile,
                      "A file of shell lines run before the sweep (module load, export)");
  c.slurm->add_flag("--submit", c.submit, "Submit it with sbatch and print the job id");

  c.status = c.sweep->add_subcommand("status", "Count the points done, failed, running and left.");
  c.status->add_option("DIR", c.folder, "The sweep's folder")->required();
}

// Slurm is the fallback because require_subcommand(1) guarantees that one subcommand was parsed.
int RunSweepCommand(const SweepCommand& c, const StopToken& stop) {
  try {
    if (c.plan->parsed()) return Plan(c, stop);
    if (c.run->parsed()) return Run(c, stop);
    if (c.collect->parsed()) return Collect(c, stop);
    if (c.status->parsed()) return Status(c, stop);
    return Slurm(c, stop);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitFailed;
  }
}
