#include "sweep/sweep_slurm.h"

#include <array>
#include <initializer_list>
#include <regex>
#include <string_view>

#include "profiles/run_settings.h"

namespace {

/// The parts one after another (appended, which keeps GCC 12 from a false
/// -Wrestrict on chains of +).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined += part;
  return joined;
}

/// The options the script writes itself, or that chainsim's own options
/// give: another value for one of them would undo what the script relies on.
constexpr std::array<std::string_view, 14> OwnOptions = {
    "array", "chdir",         "output", "open-mode", "signal", "requeue", "no-requeue",
    "time",  "cpus-per-task", "mem",    "account",   "qos",    "wrap",    "partition"};

void CheckTasks(const SlurmOptions& options) {
  if (options.tasks < 1) {
    throw UsageError("--tasks " + std::to_string(options.tasks) +
                     ": a job array needs at least one task");
  }
  if (options.tasks > options.points) {
    throw UsageError("--tasks " + std::to_string(options.tasks) + ": the plan has " +
                     std::to_string(options.points) +
                     " points, so some tasks would have none; give at most that many");
  }
  if (options.tasks > MaxArrayTasks) {
    throw UsageError("--tasks " + std::to_string(options.tasks) + ": Slurm's default limit is " +
                     std::to_string(MaxArrayTasks) + " tasks in one job array (MaxArraySize)");
  }
}

void CheckMatches(const std::string& option, const std::string& value, const std::regex& form,
                  const std::string& expected) {
  if (!value.empty() && !std::regex_match(value, form)) {
    throw UsageError(Join({option, " ", value, ": ", expected}));
  }
}

/// Each extra option must be one #SBATCH option: a long name, perhaps with a
/// value that needs no quotes, and none the script sets itself. sbatch takes
/// any unambiguous abbreviation of a long name (--sig for --signal), so every
/// prefix of an own option is refused with it.
void CheckExtraOption(const std::string& option) {
  static const std::regex form(R"(--([a-z][a-z-]*)(=[A-Za-z0-9_.,:=@%/+-]+)?)");
  std::smatch parts;
  if (!std::regex_match(option, parts, form)) {
    throw UsageError("--sbatch-option " + option +
                     ": expected one sbatch option, --name or --name=value (no blanks or quotes)");
  }
  const std::string name = parts[1].str();
  for (std::string_view own : OwnOptions) {
    if (own.starts_with(name)) {
      throw UsageError(Join({"--sbatch-option ", option, ": the job script sets --", own,
                             " itself or through chainsim's own option"}));
    }
  }
}

/// Setup lines run as the script's first commands; an #SBATCH line among
/// them would be silently ignored by sbatch, so it is refused.
void CheckSetup(const std::string& setup) {
  static const std::regex directive(R"((^|\n)[ \t]*#SBATCH)");
  if (std::regex_search(setup, directive)) {
    throw UsageError(
        "--setup: the file has an #SBATCH line, which sbatch ignores after the "
        "first command; give it with --sbatch-option");
  }
}

void CheckOptions(const std::string& folder, const SlurmOptions& options) {
  CheckTasks(options);
  // Slurm's own formats; anything else would end up in the script.
  static const std::regex time(R"((\d+-)?\d+(:\d{1,2}){0,2})");
  static const std::regex name(R"([A-Za-z0-9_.-]+(,[A-Za-z0-9_.-]+)*)");
  static const std::regex memory(R"(\d+[KMGT]?)");
  CheckMatches("--time", options.time, time, "expected HH:MM:SS, MM:SS, MM or D-HH:MM:SS");
  CheckMatches("--partition", options.partition, name, "not a partition name");
  CheckMatches("--account", options.account, name, "not an account name");
  CheckMatches("--qos", options.qos, name, "not a QOS name");
  CheckMatches("--mem", options.memory, memory, "expected a size such as 4000, 500M or 4G");
  for (const std::string& option : options.extra) CheckExtraOption(option);
  CheckSetup(options.setup);
  // #SBATCH lines are read before the shell and carry no quotes: a folder
  // that would need them (or that would end such a line) is refused.
  static const std::regex plainPath(R"([A-Za-z0-9_./+,=@~-]+)");
  if (!std::regex_match(folder, plainPath)) {
    throw UsageError("slurm: the sweep's folder " + folder +
                     " has characters a job script cannot carry (blanks, quotes, % or the like)");
  }
}

std::string Directives(const std::string& folder, const SlurmOptions& options) {
  std::string lines = "#SBATCH --job-name=chainsim-sweep\n";
  lines += Join({"#SBATCH --array=0-", std::to_string(options.tasks - 1)});
  if (options.maxRunning > 0) lines += Join({"%", std::to_string(options.maxRunning)});
  lines += Join({"\n#SBATCH --chdir=", folder, "\n"});
  // A requeued task writes on after its earlier start's lines.
  lines += "#SBATCH --output=slurm/%A_%a.out\n#SBATCH --open-mode=append\n";
  // B: the batch shell itself, which hands the signal to the sweep: no job
  // step runs the points, so a signal for the steps would reach nobody.
  lines += "#SBATCH --signal=B:TERM@60\n#SBATCH --requeue\n";
  const auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) lines += Join({"#SBATCH --", name, "=", value, "\n"});
  };
  add("time", options.time);
  add("partition", options.partition);
  add("cpus-per-task", options.cpusPerTask > 0 ? std::to_string(options.cpusPerTask) : "");
  add("mem", options.memory);
  add("account", options.account);
  add("qos", options.qos);
  for (const std::string& option : options.extra) lines += Join({"#SBATCH ", option, "\n"});
  return lines;
}

/// Runs the shard in the background so that this shell, which Slurm
/// signals, can hand a stop to it and wait for its points to end as
/// stopped; a task stopped so requeues itself (a killed one is not, so
/// that a point that always runs out of memory does not loop).
std::string Body(const std::string& folder, const std::string& chainsim) {
  std::string body =
      "echo \"task ${SLURM_ARRAY_TASK_ID} of job ${SLURM_ARRAY_JOB_ID}: start "
      "${SLURM_RESTART_COUNT:-0}\"\n";
  body += Join({ShellWord(chainsim), " sweep run ", ShellWord(folder),
                " --shard \"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\"",
                " -j \"${SLURM_CPUS_PER_TASK:-1}\" &\n"});
  body += "sweep=$!\n";
  body += "trap 'kill -TERM \"$sweep\" 2>/dev/null' TERM INT HUP\n";
  body += "wait \"$sweep\"\nstatus=$?\n";
  body += "while kill -0 \"$sweep\" 2>/dev/null; do wait \"$sweep\"; status=$?; done\n";
  body += "case $status in\n";
  body += "  129 | 130 | 143)\n";
  body += "    echo \"task ${SLURM_ARRAY_TASK_ID} stopped (status $status): requeued\"\n";
  body += "    scontrol requeue \"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}\" ;;\n";
  body += "esac\n";
  body += "exit $status\n";
  return body;
}

}  // namespace

std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string SlurmScript(const std::string& folder, const std::string& chainsim,
                        const SlurmOptions& options) {
  CheckOptions(folder, options);
  std::string script = "#!/bin/bash\n";
  script += Directives(folder, options);
  if (!options.setup.empty()) {
    script += options.setup;
    if (script.back() != '\n') script += '\n';
  }
  script += Body(folder, chainsim);
  return script;
}
