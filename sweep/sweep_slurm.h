#pragma once

#include <cstdint>
#include <string>

/// The job array of a sweep on Slurm.
struct SlurmOptions {
  int32_t tasks = 1;
  std::string time;       // --time, empty: the partition's default
  std::string partition;  // --partition, empty: the default partition
};

/// Slurm's default limit on the tasks of one job array.
inline constexpr int32_t MaxArrayTasks = 1001;

/// The job-array script of the sweep in folder (an absolute path): task I of
/// K runs `chainsim sweep run DIR --shard I/K` with this chainsim. Throws
/// UsageError for a task count or time Slurm would refuse.
std::string SlurmScript(const std::string& folder, const std::string& chainsim,
                        const SlurmOptions& options);

/// Quotes a word for the shell, so that a path with spaces or quotes stays one
/// word and runs nothing.
std::string ShellWord(const std::string& word);
