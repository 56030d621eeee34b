#include "sweep/sweep_slurm.h"

#include <regex>

#include "profiles/run_settings.h"

std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string SlurmScript(const std::string& folder, const std::string& chainsim,
                        const SlurmOptions& options) {
  if (options.tasks < 1 || options.tasks > MaxArrayTasks) {
    throw UsageError("--tasks " + std::to_string(options.tasks) + ": Slurm's default limit is " +
                     std::to_string(MaxArrayTasks) + " tasks in one job array (MaxArraySize)");
  }
  // Slurm's own time formats; anything else would end up in the script.
  static const std::regex time(R"((\d+-)?\d+(:\d{1,2}){0,2})");
  if (!options.time.empty() && !std::regex_match(options.time, time)) {
    throw UsageError("--time " + options.time + ": expected HH:MM:SS, MM:SS, MM or D-HH:MM:SS");
  }
  static const std::regex partition(R"([A-Za-z0-9_.-]+(,[A-Za-z0-9_.-]+)*)");
  if (!options.partition.empty() && !std::regex_match(options.partition, partition)) {
    throw UsageError("--partition " + options.partition + ": not a partition name");
  }
  // #SBATCH lines are read before the shell and carry no quotes: a folder
  // that would need them (or that would end such a line) is refused.
  static const std::regex plainPath(R"([A-Za-z0-9_./+,=@~-]+)");
  if (!std::regex_match(folder, plainPath)) {
    throw UsageError("slurm: the sweep's folder " + folder +
                     " has characters a job script cannot carry (blanks, quotes, % or the like)");
  }
  std::string script = "#!/bin/bash\n";
  script += "#SBATCH --job-name=chainsim-sweep\n";
  script += "#SBATCH --array=0-" + std::to_string(options.tasks - 1) + "\n";
  script += "#SBATCH --chdir=" + folder + "\n";
  script += "#SBATCH --output=slurm/%A_%a.out\n";
  if (!options.time.empty()) script += "#SBATCH --time=" + options.time + "\n";
  if (!options.partition.empty()) script += "#SBATCH --partition=" + options.partition + "\n";
  script += "exec " + ShellWord(chainsim) + " sweep run " + ShellWord(folder) +
            " --shard \"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\"" +
            " -j \"${SLURM_CPUS_PER_TASK:-1}\"\n";
  return script;
}
