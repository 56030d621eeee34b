#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The job array of a sweep on Slurm.
struct SlurmOptions {
  int32_t tasks = 1;
  int64_t points = 0;              // the plan's points, which the tasks may not outnumber
  std::string time;                // --time, empty: the partition's default
  std::string partition;           // --partition, empty: the default partition
  int32_t cpusPerTask = 0;         // --cpus-per-task, 0: Slurm's default of one
  std::string memory;              // --mem, empty: the partition's default
  std::string account;             // --account, empty: the user's default
  std::string qos;                 // --qos, empty: the association's default
  int32_t maxRunning = 0;          // the array's %K throttle, 0: none
  std::vector<std::string> extra;  // further #SBATCH options, each "--name[=value]"
  std::string setup;               // shell lines run before the sweep (modules, environment)
};

/// Slurm's default limit on the tasks of one job array.
inline constexpr int32_t MaxArrayTasks = 1001;

/// The job-array script of the sweep in folder (an absolute path): task I of
/// K runs `chainsim sweep run DIR --shard I/K` with this chainsim, and a task
/// that a stop signal ended before its points were done (the time limit's
/// warning, a preemption) requeues itself, so that its next start continues
/// the stopped points from their checkpoints. Throws UsageError for an
/// option Slurm would refuse or that would not be one line of the script.
std::string SlurmScript(const std::string& folder, const std::string& chainsim,
                        const SlurmOptions& options);

/// Quotes a word for the shell, so that a path with spaces or quotes stays one
/// word and runs nothing.
std::string ShellWord(const std::string& word);
