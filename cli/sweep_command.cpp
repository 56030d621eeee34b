#include "cli/sweep_command.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "cli/batch_run.h"
#include "profiles/run_settings.h"
#include "store/whole_file.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_run.h"
#include "sweep/sweep_slurm.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Writes a file whole, or throws naming it (see WriteFileWhole).
void WriteWhole(const std::string& path, const std::string& text) {
  if (const int error = WriteFileWhole(path, text); error != 0) {
    throw UsageError("cannot write " + path + ": " + std::strerror(error));
  }
}

std::string SelfFolder() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path().string();
}

/// Runs a program with these arguments and waits for it; its output is ours.
/// Returns its exit status, 128 + the signal if one ended it.
int RunChild(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (output != nullptr) {
    if (pipe(pipeEnds) != 0) return ExitFailed;
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, pipeEnds[0]);
  }
  std::fflush(nullptr);
  pid_t child = -1;
  const int error = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (output != nullptr) close(pipeEnds[1]);
  if (error != 0) {
    if (output != nullptr) close(pipeEnds[0]);
    std::fprintf(stderr, "chainsim: error: cannot start %s: %s\n", argv[0], std::strerror(error));
    return ExitFailed;
  }
  if (output != nullptr) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
      if (got > 0) output->append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Plan(const SweepCommand& c) {
  SweepPlan plan;
  plan.profile = c.profile;
  plan.fixed = c.settings;
  plan.initial = c.initial;
  plan.precision = c.precision;
  plan.fields = c.fields;
  plan.every = c.every;
  plan.version = CHAINSIM_VERSION;
  for (const std::string& vary : c.vary) {
    const size_t equals = vary.find('=');
    if (equals == std::string::npos) throw UsageError("--vary " + vary + ": expected NAME=VALUES");
    const std::string name = vary.substr(0, equals);
    plan.varied.push_back({name, ParseVarySpec(name, vary.substr(equals + 1))});
  }
  CheckPlan(plan);
  const std::string json = PlanToJson(plan);
  const std::string path = (fs::path(c.folder) / "sweep.json").string();
  if (fs::exists(path)) {
    // Compared as plans, so that a plan written before numbers were kept as
    // numbers is the same plan.
    if (PlanToJson(PlanFromJson(ReadText(path))) != json) {
      throw UsageError(c.folder + " holds another sweep's plan; choose another --out");
    }
  } else {
    std::error_code error;
    fs::create_directories(c.folder, error);
    if (!fs::is_directory(c.folder)) throw UsageError("cannot create the folder " + c.folder);
    WriteWhole(path, json);
  }
  std::printf("%lld\n", static_cast<long long>(plan.PointCount()));
  return ExitCompleted;
}

int Run(const SweepCommand& c) {
  SweepRunOptions options;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  options.jobs = c.jobs > 0 ? c.jobs : static_cast<int32_t>(processors > 0 ? processors : 1);
  if (!c.shard.empty()) options.shard = ParseShard(c.shard);
  if (c.point >= 0) options.point = c.point;
  options.progress = isatty(STDERR_FILENO) == 1;
  options.entry = c.entry;
  return RunSweep(c.folder, options);
}

int Collect(const SweepCommand& c) {
  const SweepSummary summary = CollectSweep(c.folder);
  WriteSweepSummary(c.folder, summary);
  int64_t failed = 0, missing = 0, damaged = 0;
  for (const PointSummary& point : summary.points) {
    failed += point.end == "failed";
    missing += point.end == "missing";
    damaged += point.end == "damaged";
  }
  std::printf("points: %zu, %lld failed, %lld not finished", summary.points.size(),
              static_cast<long long>(failed), static_cast<long long>(missing));
  if (damaged > 0) std::printf(", %lld damaged", static_cast<long long>(damaged));
  std::printf("\n");
  // The pictures come from the program beside this one, built with the
  // window programs' charts.
  const std::string drawer = SelfFolder() + "/chainsim-pictures";
  if (access(drawer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "chainsim: no pictures: this chainsim was built without the charts\n");
    return ExitCompleted;
  }
  const std::string pictures = (fs::path(c.folder) / "summary").string();
  fs::create_directories(pictures);
  return RunChild({drawer, "--summary", (fs::path(c.folder) / "summary.h5").string(), pictures});
}

int Slurm(const SweepCommand& c) {
  const std::string folder = fs::absolute(c.folder).lexically_normal().string();
  ReadPlan(folder);
  const std::string script =
      SlurmScript(folder, SelfFolder() + "/chainsim", {c.tasks, c.time, c.partition});
  fs::create_directories(fs::path(folder) / "slurm");
  const std::string path = (fs::path(folder) / "sweep.sbatch").string();
  WriteWhole(path, script);
  if (!c.submit) {
    std::printf("%s\n", path.c_str());
    return ExitCompleted;
  }
  std::string output;
  const int status = RunChild({"sbatch", "--parsable", path}, &output);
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
  c.sweep =
      app.add_subcommand("sweep", "Runs over a grid of parameters: plan, run, collect, slurm.");
  c.sweep->require_subcommand(1);

  c.plan = c.sweep->add_subcommand("plan", "Write the grid's plan into a folder.");
  c.plan->add_option("PROFILE", c.profile, "The program whose runs the sweep varies")->required();
  c.plan->add_option("--vary", c.vary, "NAME=VALUES: a list 1,2,4 or a range START:STOP:COUNT")
      ->required()
      ->allow_extra_args(false);
  c.plan->add_option("--set", c.settings, "NAME=VALUE for every point")->allow_extra_args(false);
  c.plan->add_option("--initial", c.initial, "The initial condition of every point, as for run");
  c.plan->add_option("--precision", c.precision, "exact or double (default double)")
      ->check(CLI::IsMember({"exact", "double"}));
  c.plan->add_option("--fields", c.fields, "probability or all")
      ->check(CLI::IsMember({"probability", "all"}));
  c.plan->add_option("--every", c.every, "Keep every M-th refresh")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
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

  c.slurm = c.sweep->add_subcommand("slurm", "Write (and submit) a Slurm job array.");
  c.slurm->add_option("DIR", c.folder, "The sweep's folder")->required();
  c.slurm->add_option("--tasks", c.tasks, "Tasks of the job array")->required();
  c.slurm->add_option("--time", c.time, "Time limit of a task, HH:MM:SS");
  c.slurm->add_option("--partition", c.partition, "The partition to run on");
  c.slurm->add_flag("--submit", c.submit, "Submit it with sbatch and print the job id");
}

int RunSweepCommand(const SweepCommand& c) {
  try {
    if (c.plan->parsed()) return Plan(c);
    if (c.run->parsed()) return Run(c);
    if (c.collect->parsed()) return Collect(c);
    return Slurm(c);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitFailed;
  }
}
